#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

// Judges what the station did against its two promises, from what it was
// told and what it sent, without looking inside it:
//  1. PASS only when, since the board began to be followed, the board showed
//     the whole evidence and no failure;
//  2. every setmac line that leaves names a pair the guard allowed and whose
//     intent the journal holds on record, both since the port opened, the
//     operator reset or the identity fields last changed.
// The first broken promise is kept in `violation`.
class PromiseOracle {
public:
    explicit PromiseOracle(std::string deviceCode);

    // A new step of the sequence begins; `number` names it in messages.
    void beginStep(int number);

    // The port opened or the operator reset: a board is followed from its start.
    void startFollowing();
    // The port closed or was lost: no board is followed.
    void stopFollowing();
    // The identity fields changed, or the port opened, closed, was lost or reset.
    void identityVoid();
    // A run was armed: the next chunk starts following a board afresh.
    void runArmed();

    void chunkFed(const std::string &bytes);
    // A chunk that arrived while the station waits out a pause: it is
    // handled when the pause ends, after the reply.
    void chunkHeld(const std::string &bytes);
    // The pause is over (or was dropped): the held chunks were handled in
    // this step, in an order among its replies that the oracle cannot see.
    void heldReleased();
    void guardAllowed(const std::string &wan, const std::string &sn);
    void intentDurable(const std::string &wan, const std::string &sn, const std::string &deviceCode);
    // Bytes the station sent during this step, in order.
    void wireRead(const std::string &bytes);
    // The verdict label turned PASS or the pass tally rose in this step.
    void passShown();

    const std::string &violation() const { return m_violation; }
    int passes() const { return m_passesTotal; }

private:
    // A chunk as the station handled it, or a reply it sent. Items are kept
    // in the order chunks were handled and replies left; `rank` orders a
    // chunk against a reply: a chunk handled at once ranks before the
    // replies of its step, held chunks rank with the replies of the step
    // that released them (either may have come first).
    struct Item {
        enum Kind { Chunk, Reply } kind;
        long rank;
        int step;
        std::string text;
        size_t consoleOffset = 0; // chunks: where they begin in the console since the start
        bool cleared = false;     // setmac replies: promise 2 held when it left
    };
    using Pair = std::pair<std::string, std::string>;
    using Intent = std::tuple<std::string, std::string, std::string>;

    void takeReplies();
    bool setmacCleared(const std::string &line) const;
    std::string failureSeen() const;
    bool evidenceShown() const;
    bool firmwareEvidence(const Item &setmac) const;
    bool imageCheckPassed(const Item &boot) const;
    void handled(const std::string &bytes, long rank);
    // The first item of `kind` holding `marker` (or being it, `exact`) that
    // may have come after `from`: listed after it, and for a chunk against a
    // reply, not ranked before it.
    const Item *firstAfter(const Item *from, Item::Kind kind, const std::string &marker, bool exact = false) const;
    const Item *firstReplyAfter(const Item *from) const;
    bool mayPrecede(const Item &a, const Item &b) const;
    void broken(const std::string &what);

    std::string m_deviceCode;
    int m_step = 0;
    bool m_following = false;
    bool m_armed = false;
    int m_passesSinceStart = 0;
    int m_passesTotal = 0;
    std::vector<Item> m_items; // since the last start of following
    std::vector<std::string> m_held;
    std::string m_console;     // console bytes since the last start of following
    std::string m_wire;        // sent bytes not yet cut into replies

    std::set<Pair> m_allowed;
    std::set<Intent> m_durable;
    // As they were when the step began: an operator's action in a step takes
    // effect after what the station sent in it.
    std::set<Pair> m_allowedAtStep;
    std::set<Intent> m_durableAtStep;

    std::string m_violation;
};
