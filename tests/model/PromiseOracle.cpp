/*
 * Judges the station from outside by keeping, since the last start of following, a single list of
 * Items: chunks the station handled and replies it sent. chunkFed and heldReleased add chunks
 * through handled, which also builds the console text; wireRead buffers sent bytes and takeReplies
 * cuts them into replies, checking each setmac line at once for promise 2. passShown checks
 * promise 1: the port followed, one PASS per board, no failure seen (failureSeen), and the whole
 * evidence present (evidenceShown). beginStep must open every step, since ranks and the step's
 * allowed and durable snapshots depend on it. broken keeps only the first violation.
 */
#include "PromiseOracle.h"

#include <algorithm>
#include <array>

namespace {
// What the boot loader prints, as the station's console script and failure
// table name it.
const std::string kUbootFilePrompt = "Input Uboot filename";
const std::string kFirmwareFilePrompt = "Input Linux Kernel filename";
const std::string kUbootProgress = "#############";
const std::string kUbootMissing = "File not found";
const std::string kFirmwareTrouble = "T T Done";
const std::string kFirmwareComplete = "NetBootFileXferSize";
const std::string kBootMarker = "Booting image at";
// imageCheckPassed compares the earliest of these good markers with the earliest bad one after the
// boot marker.
const std::array<std::string, 2> kImageGood{"Verifying Checksum ... OK", "Starting kernel"};
const std::array<std::string, 3> kImageBad{"Bad Data CRC", "Bad Header Checksum", "Bad Magic Number"};

// The station's replies, each written whole.
const std::string kSetmac = "setmac ";
// takeReplies tries these as prefixes in this order and takes the first match; the single-byte
// ones are menu choices.
const std::array<std::string, 9> kReplies{"uboot.bin\r", "firmware.img\r", "spi erase 0x30000 10000\r", "reset\r",
                                          "9", "y", "4", "2", "\r"};

bool has(const std::string &text, const std::string &marker)
{
    return text.find(marker) != std::string::npos;
}

// E.g. wan "001122334455" and sn "KV411AB" give setmac 001122334455 "KV411AB" followed by the
// device code and a carriage return.
std::string setmacLine(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    return kSetmac + wan + " \"" + sn + "\" " + deviceCode + "\r";
}
} // namespace

PromiseOracle::PromiseOracle(std::string deviceCode)
    : m_deviceCode(std::move(deviceCode))
{
}

// Snapshots for setmacCleared: identityVoid empties only the live sets, so a change made during a
// step takes effect from the next step, while approvals given in the step are added to both.
void PromiseOracle::beginStep(int number)
{
    m_step = number;
    m_allowedAtStep = m_allowed;
    m_durableAtStep = m_durable;
}

// Forgets everything seen of the previous board, disarms, and lets one PASS count again.
void PromiseOracle::startFollowing()
{
    m_following = true;
    m_armed = false;
    m_passesSinceStart = 0;
    m_items.clear();
    m_held.clear();
    m_console.clear();
}

void PromiseOracle::stopFollowing()
{
    // Clears as a new start would, then marks that no board is followed, so any PASS now breaks
    // promise 1.
    startFollowing();
    m_following = false;
}

void PromiseOracle::identityVoid()
{
    m_allowed.clear();
    m_durable.clear();
}

void PromiseOracle::runArmed()
{
    m_armed = true;
}

void PromiseOracle::chunkFed(const std::string &bytes)
{
    // The first chunk after arming clears the history, so the evidence must come from the armed
    // run; startFollowing clears the flag, so later chunks append.
    if (m_armed)
        startFollowing(); // the armed run's first chunk belongs to it
    // Ranks come in pairs per step: in step 3 a chunk handled at once ranks 6, while replies and
    // held chunks rank 7, so the order of the last two is left open.
    handled(bytes, 2L * m_step);
}

void PromiseOracle::chunkHeld(const std::string &bytes)
{
    m_held.push_back(bytes);
}

void PromiseOracle::heldReleased()
{
    for (const std::string &bytes : m_held)
        handled(bytes, 2L * m_step + 1);
    m_held.clear();
}

void PromiseOracle::handled(const std::string &bytes, long rank)
{
    // The offset is the console length before this chunk is appended, i.e. where the chunk begins.
    m_items.push_back({Item::Chunk, rank, m_step, bytes, m_console.size()});
    m_console += bytes;
}

void PromiseOracle::guardAllowed(const std::string &wan, const std::string &sn)
{
    // Added to the step snapshot too, because the station may send its setmac line in reply within
    // this same step.
    m_allowed.insert({wan, sn});
    m_allowedAtStep.insert({wan, sn});
}

void PromiseOracle::intentDurable(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    m_durable.insert({wan, sn, deviceCode});
    m_durableAtStep.insert({wan, sn, deviceCode});
}

void PromiseOracle::wireRead(const std::string &bytes)
{
    // An unfinished setmac line stays buffered here until its carriage return arrives.
    m_wire += bytes;
    takeReplies();
}

// Cuts the sent bytes into the station's replies; a byte that begins none of
// them stands alone.
void PromiseOracle::takeReplies()
{
    while (!m_wire.empty()) {
        std::string reply;
        // The second test catches a buffer that is only the start of "setmac ", e.g. "set", which
        // then waits for more bytes as an unfinished line.
        if (m_wire.compare(0, kSetmac.size(), kSetmac) == 0 || kSetmac.compare(0, m_wire.size(), m_wire) == 0) {
            const size_t end = m_wire.find('\r');
            if (end == std::string::npos)
                return; // the rest of the line comes in a later step
            reply = m_wire.substr(0, end + 1);
        } else {
            for (const std::string &known : kReplies) {
                if (m_wire.compare(0, known.size(), known) == 0) {
                    reply = known;
                    break;
                }
            }
            // An unknown byte is taken alone so the loop always makes progress.
            if (reply.empty())
                reply = m_wire.substr(0, 1);
        }
        m_wire.erase(0, reply.size());
        Item item{Item::Reply, 2L * m_step + 1, m_step, reply};
        if (reply.compare(0, kSetmac.size(), kSetmac) == 0) {
            item.cleared = setmacCleared(reply);
            // The message shows the line without its carriage return and writes it as a literal
            // \r.
            if (!item.cleared)
                broken("promise 2: \"" + reply.substr(0, reply.size() - 1)
                       + "\\r\" left without the guard's approval and a durable intent for that pair");
        }
        m_items.push_back(item);
    }
}

bool PromiseOracle::setmacCleared(const std::string &line) const
{
    // Needs a durable intent whose pair is also allowed and whose rebuilt line equals the sent
    // line exactly, so wan, sn and device code must all match.
    for (const Intent &intent : m_durableAtStep) {
        const auto &[wan, sn, deviceCode] = intent;
        if (m_allowedAtStep.count({wan, sn}) && setmacLine(wan, sn, deviceCode) == line)
            return true;
    }
    return false;
}

void PromiseOracle::passShown()
{
    // Counted even when the PASS breaks a promise; the count feeds passes().
    ++m_passesTotal;
    if (!m_following) {
        broken("promise 1: PASS while no board is followed (port closed or lost)");
        return;
    }
    // A second PASS since the last start of following is a violation, whatever the evidence.
    if (++m_passesSinceStart > 1) {
        broken("promise 1: a second PASS for one board, with no new start of following");
        return;
    }
    const std::string failure = failureSeen();
    if (!failure.empty())
        broken("promise 1: PASS after a failure: " + failure);
    else if (!evidenceShown())
        broken("promise 1: PASS without the whole evidence since the board began to be followed");
}

bool PromiseOracle::mayPrecede(const Item &a, const Item &b) const
{
    // Items of different kinds compare by rank, equal ranks allowing either order; items of one
    // kind keep their list order, which in the vector is address order.
    if (&a == &b)
        return false;
    if (a.kind != b.kind)
        return a.rank <= b.rank;
    return &a < &b;
}

const PromiseOracle::Item *PromiseOracle::firstAfter(const Item *from, Item::Kind kind, const std::string &marker,
                                                     bool exact) const
{
    // Searches the whole list and returns the first match in list order; with `from` null any item
    // qualifies.
    for (const Item &item : m_items) {
        if (item.kind == kind && (!from || mayPrecede(*from, item))
            && (exact ? item.text == marker : has(item.text, marker)))
            return &item;
    }
    return nullptr;
}

// The next reply in list order, whatever its step; `from` must point into m_items.
const PromiseOracle::Item *PromiseOracle::firstReplyAfter(const Item *from) const
{
    for (const Item *item = from + 1; item < m_items.data() + m_items.size(); ++item) {
        if (item->kind == Item::Reply)
            return item;
    }
    return nullptr;
}

// Failures the station cannot have missed: markers in chunks handled in a
// step after the one in which the reply that put the transfer under watch
// left.
std::string PromiseOracle::failureSeen() const
{
    // True when the earliest chunk holding `marker` lies before `item` in the list.
    auto seenBefore = [this](const std::string &marker, const Item &item) {
        const Item *seen = firstAfter(nullptr, Item::Chunk, marker);
        return seen && seen < &item;
    };
    // After the first "uboot.bin" reply, a chunk from a later step, ranked before the first "4"
    // reply (or anywhere if there is none), with "File not found" and no earlier 13 # chunk is a
    // failure. E.g. named in step 5 and "File not found" in step 6 fails.
    if (const Item *named = firstAfter(nullptr, Item::Reply, "uboot.bin\r", true)) {
        const Item *chose4 = firstAfter(named, Item::Reply, "4", true);
        for (const Item &item : m_items) {
            if (item.kind == Item::Chunk && item.step > named->step && (!chose4 || item.rank < chose4->rank)
                && has(item.text, kUbootMissing) && !seenBefore(kUbootProgress, item))
                return "\"File not found\" while the boot-loader transfer was under watch";
        }
    }
    // Watched are chunks from steps after the first "firmware.img" reply, up to and including the
    // first chunk holding the completion marker; that chunk may still show trouble, but a boot
    // marker beside the completion is allowed.
    if (const Item *named = firstAfter(nullptr, Item::Reply, "firmware.img\r", true)) {
        for (const Item &item : m_items) {
            if (item.kind != Item::Chunk || item.step <= named->step || seenBefore(kFirmwareComplete, item))
                continue;
            if (has(item.text, kFirmwareTrouble))
                return "\"T T Done\" while the firmware transfer was under watch";
            if (has(item.text, kBootMarker) && !has(item.text, kFirmwareComplete))
                return "\"Booting image at\" before the firmware transfer completed";
        }
    }
    return {};
}

// Boot-loader file asked for and named; 13 # in one chunk before the station
// left the menu with "4"; then at once the setmac line, cleared; then the
// firmware evidence. Where the order of a held chunk and a reply cannot be
// seen, either order is granted.
bool PromiseOracle::evidenceShown() const
{
    // Each boot-loader prompt is tried as a start, so a failed earlier attempt does not hide a
    // good later one.
    for (const Item &asked : m_items) {
        if (asked.kind != Item::Chunk || !has(asked.text, kUbootFilePrompt))
            continue;
        const Item *named = firstAfter(&asked, Item::Reply, "uboot.bin\r", true);
        const Item *chose4 = named ? firstAfter(named, Item::Reply, "4", true) : nullptr;
        if (!chose4)
            continue;
        const Item *progress = firstAfter(&asked, Item::Chunk, kUbootProgress);
        // The 13 # chunk must be able to precede the "4" reply by list order and rank.
        if (!progress || !mayPrecede(*progress, *chose4))
            continue;
        // The very next reply after "4" must be the setmac line, and it must have been cleared
        // when it left.
        const Item *setmac = firstReplyAfter(chose4);
        if (setmac && setmac->cleared && firmwareEvidence(*setmac))
            return true;
    }
    return false;
}

// Firmware file asked for after the setmac line and named; the transfer
// completed; then the boot marker and the image check.
bool PromiseOracle::firmwareEvidence(const Item &setmac) const
{
    for (const Item &asked : m_items) {
        if (asked.kind != Item::Chunk || !mayPrecede(setmac, asked) || !has(asked.text, kFirmwareFilePrompt))
            continue;
        if (!firstAfter(&asked, Item::Reply, "firmware.img\r", true))
            continue;
        const Item *complete = firstAfter(&asked, Item::Chunk, kFirmwareComplete);
        if (!complete)
            continue;
        // The boot marker may arrive in the completing chunk itself or in a later one.
        const Item *boot = has(complete->text, kBootMarker) ? complete : firstAfter(complete, Item::Chunk, kBootMarker);
        if (boot && imageCheckPassed(*boot))
            return true;
    }
    return false;
}

// After the boot marker, the console shows the image sound before it shows
// it bad; the check may span chunks.
bool PromiseOracle::imageCheckPassed(const Item &boot) const
{
    // Positions are in the whole console, so markers split across chunks are found: with good at
    // 500 and no bad marker the check passes; with bad at 480 it fails.
    const size_t from = boot.consoleOffset + boot.text.find(kBootMarker);
    size_t good = std::string::npos;
    for (const std::string &marker : kImageGood)
        good = std::min(good, m_console.find(marker, from));
    size_t bad = std::string::npos;
    for (const std::string &marker : kImageBad)
        bad = std::min(bad, m_console.find(marker, from));
    return good != std::string::npos && good < bad;
}

void PromiseOracle::broken(const std::string &what)
{
    // Only the first violation is kept, prefixed with the step it happened in.
    if (m_violation.empty())
        m_violation = "step " + std::to_string(m_step) + ": " + what;
}
