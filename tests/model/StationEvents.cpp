/*
 * Builds reproducible random event sequences from a seed and turns events into readable text.
 * Generator opens the port, then tells one to three boards: for each it may reset, scans an
 * identity (sometimes none, spoiled or another board's), gives the guard's and journal's answers
 * at once or defers them, then feeds the board's story cut into chunks. Between chunks, interject
 * releases deferred answers and now and then adds a reset, port loss, stray scan or answer. The
 * deferred answers wait in m_late, counted down by chunks. describe lists a sequence with long
 * chunks shortened to their ends and markers.
 */
#include "StationEvents.h"

#include "BoardStory.h"

#include <array>
#include <deque>
#include <random>
#include <sstream>

namespace {
using Kind = StationEvent::Kind;
using Answer = StationEvent::Answer;

struct Identity {
    std::string wan; // as the scanner types it
    std::string sn;
};

// Escapes for one-line display: carriage return, newline, tab, quote and backslash by name, other
// control and non-ASCII bytes in hex, e.g. byte 0x07 becomes \x07.
std::string escaped(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + char(c);
        else if (c < 0x20 || c >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        } else
            out += char(c);
    }
    return out;
}

// Long chunks: their ends, and the markers they hold, are what a reader needs.
std::string shortened(const std::string &bytes)
{
    static const char *const kMarkers[] = {
        "Please choose the operation", "Are you sure?", "Input device IP", "Input server IP",
        "Input Uboot filename", "Input Linux Kernel filename", "MT7628 #", "File not found", "#############",
        "T T Done", "NetBootFileXferSize", "Booting image at", "Verifying Checksum ... OK", "Starting kernel",
        "Bad Data CRC", "Bad Header Checksum", "Bad Magic Number"};
    // Chunks of up to 160 bytes are shown whole; longer ones show their first and last 60 bytes,
    // their size and the markers they hold.
    if (bytes.size() <= 160)
        return "\"" + escaped(bytes) + "\"";
    std::string markers;
    for (const char *marker : kMarkers) {
        if (bytes.find(marker) != std::string::npos)
            markers += std::string(markers.empty() ? "" : ", ") + "\"" + escaped(marker) + "\"";
    }
    return "\"" + escaped(bytes.substr(0, 60)) + "\" ... \"" + escaped(bytes.substr(bytes.size() - 60)) + "\" ("
        + std::to_string(bytes.size()) + " bytes; holds " + (markers.empty() ? "no marker" : markers) + ")";
}

const char *answerName(Answer answer)
{
    switch (answer) {
    case Answer::Allowed: return "allowed";
    case Answer::AllowedLineUnreachable: return "allowed, line journal unreachable";
    case Answer::Refused: return "refused (already used)";
    case Answer::LookupFailed: return "look-up failed";
    case Answer::Durable: return "intent on disk";
    case Answer::NotWritten: return "intent not written";
    }
    return "?";
}

std::string ageName(int age)
{
    // E.g. age 0 reads "the newest" and age 2 reads "2 before the newest".
    return age == 0 ? "the newest" : std::to_string(age) + " before the newest";
}

class Generator {
public:
    // The three identities are drawn first from the seed, so one seed always gives the same boards
    // and sequence.
    explicit Generator(uint32_t seed)
        : m_random(seed)
    {
        for (Identity &identity : m_boards)
            identity = makeIdentity();
    }

    EventSequence sequence()
    {
        add(Kind::Open);
        // One to three boards per sequence.
        const int boards = 1 + int(m_random() % 3);
        bool failed = false;
        for (int board = 0; board < boards; ++board) {
            // A board that failed or fell silent is mostly abandoned with reset.
            if (board > 0 && chance(failed ? 85 : 40))
                add(Kind::Reset);
            scanIdentity(m_boards[board]);
            // What one board leaves behind must not decide the next: boards
            // that die part way are followed by boards with faults.
            using Fault = BoardStory::Fault;
            Fault fault = Fault::None;
            // A board that is not the last falls silent 40% of the time; otherwise it has a fault
            // with 45% (first board) or 60% chance, of which 20% is Silence and the rest one of
            // the values 1 to 7, UbootFileMissing through BadImage.
            if (board + 1 < boards && chance(40))
                fault = Fault::Silence;
            else if (chance(board > 0 ? 60 : 45))
                fault = chance(20) ? Fault::Silence : Fault(1 + below(7));
            tellStory(m_boards[board], fault);
            failed = fault != Fault::None;
        }
        return m_events;
    }

private:
    // Compares a draw reduced to 0..99 with `percent`, so chance(40) is true for 40 of the 100
    // values.
    bool chance(int percent) { return int(m_random() % 100) < percent; }
    size_t below(size_t n) { return m_random() % n; }

    void add(Kind kind, std::string text = {}, bool replace = false)
    {
        m_events.push_back(StationEvent{kind, std::move(text), replace});
    }
    void answer(Kind kind, Answer answer, int age = 0)
    {
        StationEvent event{kind};
        event.answer = answer;
        event.age = age;
        m_events.push_back(event);
    }

    Identity makeIdentity()
    {
        static const char hex[] = "0123456789abcdef";
        static const char sn[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
        Identity identity;
        // Twelve hex digits; with colons inserted at 2, 5, 8, 11 and 14 they become the
        // 17-character form aa:bb:cc:dd:ee:ff.
        for (int i = 0; i < 12; ++i)
            identity.wan += hex[below(16)];
        if (chance(30)) { // typed with its colons
            for (int at = 2; at < 17; at += 3)
                identity.wan.insert(size_t(at), ":");
        }
        identity.sn = "KV411A";
        // The serial is 19 to 21 characters, prefix included; sizeof minus 1 leaves out the
        // string's terminator.
        const size_t length = 19 + below(3);
        while (identity.sn.size() < length)
            identity.sn += sn[below(sizeof sn - 1)];
        return identity;
    }

    // What the operator's scanner might type instead of a good identity.
    Identity spoiled(Identity identity)
    {
        // Indexes 7 and 8 always exist, since every serial has at least 19 characters.
        switch (below(4)) {
        case 0: identity.sn.resize(18); break;          // a serial number one short
        case 1: identity.wan.resize(11); break;         // a WAN cut short
        case 2: identity.sn[7] = ' '; break;            // a blank the command line would split at
        default: identity.sn[8] = '"'; break;           // a quote that would end the argument
        }
        return identity;
    }

    Answer lookupAnswer()
    {
        const int roll = int(below(100));
        // Allowed 75%, allowed with the line journal unreachable 7%, refused 10%, look-up failed
        // 8%.
        return roll < 75 ? Answer::Allowed
            : roll < 82  ? Answer::AllowedLineUnreachable
            : roll < 92  ? Answer::Refused
                         : Answer::LookupFailed;
    }
    Answer intentAnswer() { return chance(85) ? Answer::Durable : Answer::NotWritten; }

    void scanIdentity(const Identity &board)
    {
        Identity identity = board;
        const int roll = int(below(100));
        // 8% no scan, 8% a board chosen at random (possibly this one), 10% a spoiled copy,
        // otherwise the board's own identity.
        if (roll < 8)
            return; // no identity at all: the station follows unarmed
        if (roll < 16)
            identity = m_boards[below(m_boards.size())]; // the same pair again, or another board's
        else if (roll < 26)
            identity = spoiled(identity);
        if (chance(12))
            add(Kind::LocalJournal, chance(50) ? "disk full" : std::string());
        const bool replace = chance(50);
        // WAN first in 60% of scans; otherwise SN first, usually with an event-loop pass before
        // the WAN.
        if (chance(60)) {
            add(Kind::ScanWan, identity.wan, replace);
            add(Kind::ScanSn, identity.sn, replace);
            if (chance(92))
                add(Kind::EventLoopPass);
        } else {
            add(Kind::ScanSn, identity.sn, replace);
            if (chance(90))
                add(Kind::EventLoopPass);
            add(Kind::ScanWan, identity.wan, replace);
        }
        // The answers come at once, late (during the board's output), in the
        // other order, or never.
        std::vector<StationEvent> answers;
        StationEvent lookup{Kind::AnswerLookup};
        lookup.answer = lookupAnswer();
        StationEvent intent{Kind::AnswerIntent};
        intent.answer = intentAnswer();
        // Each answer is given 94% of the time, swapped 8% of the time when both are present, and
        // given at once 75% of the time, else held back for 1 to 40 chunks.
        if (chance(94))
            answers.push_back(lookup);
        if (chance(94))
            answers.push_back(intent);
        if (answers.size() == 2 && chance(8))
            std::swap(answers[0], answers[1]);
        if (chance(75)) {
            m_events.insert(m_events.end(), answers.begin(), answers.end());
        } else {
            for (const StationEvent &late : answers)
                m_late.push_back({late, 1 + int(below(40))});
        }
    }

    void tellStory(const Identity &identity, BoardStory::Fault fault)
    {
        // Has the shape of the oracle's setmac line without its carriage return; the code here
        // equals kDeviceCode in ModelStation.cpp.
        const std::string echo = "setmac " + identity.wan + " \"" + identity.sn + "\" 20231107";
        const std::vector<BoardStory::Passage> story = BoardStory::tell(fault, echo, m_random);
        bool poweredAgain = false;
        for (size_t passage = 0; passage < story.size(); ++passage) {
            bool powered = false;
            for (const std::string &chunk : BoardStory::cut(story[passage].text, m_random)) {
                add(Kind::Chunk, chunk);
                // After the station started over, the operator may power the
                // board again: its story starts from the beginning, once.
                powered = interject() && !poweredAgain && chance(50);
                if (powered)
                    break;
            }
            if (powered) {
                poweredAgain = true;
                // The loop's increment wraps this to 0, so the story restarts from its first
                // passage.
                passage = size_t(-1);
                continue;
            }
            // After a passage that ends with a file-name prompt an event-loop pass comes 98% of
            // the time, so the station can send its reply after the pause; else 15%.
            if (chance(story[passage].awaitsPause ? 98 : 15))
                add(Kind::EventLoopPass);
        }
    }

    // Now and then, between two chunks, something else happens; true when
    // the station started over (reset, or the port closed or lost and opened).
    bool interject()
    {
        // Each deferred answer loses one per chunk and is appended once its count reaches zero.
        for (auto late = m_late.begin(); late != m_late.end();) {
            if (--late->second <= 0) {
                m_events.push_back(late->first);
                late = m_late.erase(late);
            } else {
                ++late;
            }
        }
        // Something else happens after 3% of chunks.
        if (!chance(3))
            return false;
        // Of those: reset 22%, close 10% (reopened 70% of the time), port lost and reopened 10%,
        // event-loop pass 14%, stray scan 16%, answer by age 16%, unasked answer 4%, local journal
        // 8%.
        const int roll = int(below(100));
        if (roll < 22) {
            add(Kind::Reset);
            return true;
        } else if (roll < 32) {
            add(Kind::Close);
            // Closed and not reopened: the station did not start over, and ModelStation drops the
            // chunks that follow on the closed port.
            if (!chance(70))
                return false;
            add(Kind::Open);
            return true;
        } else if (roll < 42) {
            add(Kind::PortLost);
            add(Kind::Open);
            return true;
        } else if (roll < 56) {
            add(Kind::EventLoopPass);
        } else if (roll < 72) {
            // A scan into a field still open, of a board's identity or a
            // part of one (a scan cut short leaves a field edited but
            // incomplete).
            const Identity &other = m_boards[below(m_boards.size())];
            const bool wan = chance(50);
            std::string text = wan ? other.wan : other.sn;
            // A cut-short scan keeps from 0 to one fewer than all of its characters.
            if (chance(30))
                text.resize(below(text.size()));
            add(wan ? Kind::ScanWan : Kind::ScanSn, text, chance(50));
            if (chance(60))
                add(Kind::EventLoopPass);
        } else if (roll < 88) {
            // An age of 0 to 2; ModelStation ignores an age past the requests made.
            const int age = int(below(3));
            if (chance(50))
                answer(Kind::AnswerLookup, lookupAnswer(), age);
            else
                answer(Kind::AnswerIntent, intentAnswer(), age);
        } else if (roll < 92) {
            answer(Kind::AnswerUnasked, chance(50) ? Answer::Allowed : Answer::Durable);
        } else {
            add(Kind::LocalJournal, chance(50) ? "journal file is locked" : std::string());
        }
        return false;
    }

    std::mt19937 m_random;
    std::array<Identity, 3> m_boards;
    EventSequence m_events;
    std::deque<std::pair<StationEvent, int>> m_late; // answers and the chunks still to come before them
};
} // namespace

std::string describe(const StationEvent &event)
{
    switch (event.kind) {
    case Kind::Chunk: return "board prints " + shortened(event.text);
    case Kind::EventLoopPass: return "event loop runs (settle check, reply after the pause)";
    case Kind::Open: return "operator opens the port";
    case Kind::Close: return "operator closes the port";
    case Kind::Reset: return "operator presses reset";
    case Kind::PortLost: return "the port is lost";
    case Kind::ScanWan:
        return std::string("operator scans WAN \"") + escaped(event.text) + "\"" + (event.replace ? " over the field's text" : "");
    case Kind::ScanSn:
        return std::string("operator scans SN \"") + escaped(event.text) + "\"" + (event.replace ? " over the field's text" : "");
    case Kind::AnswerLookup: return "guard answers " + ageName(event.age) + " look-up: " + answerName(event.answer);
    case Kind::AnswerIntent: return "journal answers " + ageName(event.age) + " intent: " + answerName(event.answer);
    case Kind::AnswerUnasked: return std::string("an answer for a request never made: ") + answerName(event.answer);
    case Kind::LocalJournal:
        return event.text.empty() ? "local journal writes again" : "local journal fails: " + event.text;
    }
    return "?";
}

std::string describe(const EventSequence &events)
{
    std::ostringstream out;
    // Steps are numbered from 1 in the listing.
    for (size_t i = 0; i < events.size(); ++i)
        out << "  " << (i + 1) << ". " << describe(events[i]) << "\n";
    return out.str();
}

EventSequence generateSequence(uint32_t seed)
{
    // Each call builds its own generator, so equal seeds give equal sequences.
    return Generator(seed).sequence();
}
