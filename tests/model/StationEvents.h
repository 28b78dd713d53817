#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One thing that happens at the station: the board prints, the operator acts,
// the identity checks answer, the event loop turns.
struct StationEvent {
    enum class Kind {
        Chunk,          // the board's console delivers `text`
        EventLoopPass,  // timers due now fire: settle checks, replies after a pause
        Open,           // the operator opens the port (nothing if open)
        Close,          // the operator closes the port (nothing if closed)
        Reset,          // the operator presses reset
        PortLost,       // the console adapter goes away under the open port
        ScanWan,        // `text` typed into the WAN field; `replace` selects what it holds first
        ScanSn,         // the same for the serial-number field
        AnswerLookup,   // the guard answers the look-up `age` places before the newest with `answer`
        AnswerIntent,   // the journal answers the intent `age` places before the newest with `answer`
        AnswerUnasked,  // an answer for a request never made
        LocalJournal,   // the local journal fails with `text`, or writes again when empty
    };
    enum class Answer { Allowed, AllowedLineUnreachable, Refused, LookupFailed, Durable, NotWritten };

    StationEvent(Kind kind, std::string text = {}, bool replace = false)
        : kind(kind)
        , text(std::move(text))
        , replace(replace)
    {
    }

    Kind kind;
    std::string text;
    bool replace = false;
    int age = 0;
    Answer answer = Answer::Allowed;
};

using EventSequence = std::vector<StationEvent>;

// The sequence as a reader follows it, one event a line, numbered from 1.
std::string describe(const EventSequence &events);
std::string describe(const StationEvent &event);

// Sequences of boards worked the way a line works them, with every kind of
// trouble mixed in: faults on the board, chunks cut anywhere, resets, closes
// and lost ports at any point, scans in any order, answers late, out of order
// or never, the local journal failing and recovering.
EventSequence generateSequence(uint32_t seed);
