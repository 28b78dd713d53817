#include "StepEngine.h"

#include <algorithm>

namespace {
const char kFirmwareFailed[] = "升级firmware失败";
const char kUbootMissing[] = "找不到uboot文件";
const char kUbootFailed[] = "升级uboot失败";
const char kSnMalformed[] = "SN未扫描或格式错误";
const char kWanMalformed[] = "WAN MAC地址未扫描或格式错误";
const char kIdentityNotWritten[] = "Identity not written: ";

bool contains(const std::string &chunk, const std::string &text)
{
    return chunk.find(text) != std::string::npos;
}

// Every CR becomes CR LF, so prompts match whatever line ends the board uses.
std::string normaliseLineEnds(const char *buffer, uint16_t length)
{
    std::string text;
    text.reserve(length + length / 8);
    for (uint16_t i = 0; i < length; ++i) {
        text.push_back(buffer[i]);
        if (buffer[i] == '\r')
            text.push_back('\n');
    }
    return text;
}

// The setmac line goes into the boot loader's command line, where these are
// syntax: only printable ASCII without quotes, ';', '$', '\', '#' or blanks
// may pass through from the identity fields.
bool safeForCommandLine(const std::string &text)
{
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F)
            return false;
        switch (c) {
        case ';': case '"': case '\'': case '`': case '$': case '\\': case '#':
            return false;
        default:
            break;
        }
    }
    return true;
}

// A serial number the identity entry would arm a run with.
bool armableSerial(const std::string &sn)
{
    return sn.size() >= 19 && sn.size() <= 21 && safeForCommandLine(sn);
}

// Enough of the console after the boot marker to find a check marker that a
// chunk boundary cut in two.
constexpr size_t kImageCheckCarry = 64;
} // namespace

StepEngine::StepEngine(StationControls &controls, Send send, WakeAfter wakeAfter, Options options)
    : controls_(controls), send_(std::move(send)), wakeAfter_(std::move(wakeAfter)), options_(std::move(options))
{
}

void StepEngine::buildScript()
{
    script_ = ConsoleScript::build();
}

void StepEngine::freeScript()
{
    script_ = ConsoleScript();
}

void StepEngine::Comm1ReceiveData(const char *buffer, uint16_t length)
{
    if (script_.rowCount() == 0)
        return; // window closed: late chunks are dropped
    const std::string_view raw(buffer, length);
    if (record_.PendingReply) {
        if (record_.RunOpen && events_)
            events_->consoleReceived(raw); // on record as it arrives
        record_.HeldChunks.emplace_back(raw); // handled once the reply has gone
        return;
    }
    intake(raw, false);
}

// `recorded`: the chunk already went on record when it arrived.
void StepEngine::intake(std::string_view raw, bool recorded)
{
    record_.LastChunk = normaliseLineEnds(raw.data(), uint16_t(raw.size()));
    if (record_.RunStarting) {
        controls_.restartConsoleLog(raw); // the previous run's log goes
        startRun();
    } else {
        controls_.appendConsoleLog(raw);
    }
    if (!record_.RunOpen && record_.StepIndex >= 0) {
        record_.RunOpen = true;
        recorded = false;
        if (events_)
            events_->runOpened();
    }
    if (record_.RunOpen && !recorded && events_)
        events_->consoleReceived(raw);
    runStep();
}

// An armed run's first chunk: the board is followed from row 0 with a clean
// run, and the clock starts at one second.
void StepEngine::startRun()
{
    clearRun(); // a run re-armed in its middle is abandoned
    record_.RunStarting = false;
    record_.StepIndex = 0;
    record_.RunElapsed = 1;
    showRunClock();
    controls_.startRunClock();
}

// The one place where a board's run starts clean. A run still open is
// abandoned; a reply still waiting for its pause is dropped, and the chunks
// it held are shown, never acted on.
void StepEngine::clearRun()
{
    if (record_.RunOpen)
        endRun(RunEvents::Outcome::Abandoned);
    dropPendingReply();
    static_cast<BoardRun &>(record_) = BoardRun{};
}

void StepEngine::replyDue()
{
    if (!record_.PendingReply)
        return;
    send_(*record_.PendingReply);
    record_.PendingReply.reset();
    ++record_.StepIndex;
    while (!record_.HeldChunks.empty() && !record_.PendingReply) {
        const std::string chunk = std::move(record_.HeldChunks.front());
        record_.HeldChunks.pop_front();
        intake(chunk, true);
    }
}

void StepEngine::dropPendingReply()
{
    record_.PendingReply.reset();
    for (const std::string &chunk : record_.HeldChunks)
        controls_.appendConsoleLog(chunk); // shown, never acted on
    record_.HeldChunks.clear();
}

void StepEngine::followFromStart()
{
    abandon();
    record_.StepIndex = 0;
}

void StepEngine::arm()
{
    dropPendingReply();
    record_.StepIndex = 0;
    record_.RunStarting = true;
}

void StepEngine::abandon()
{
    clearRun();
    closeIdentityGate(GateReason::NotChecked);
}

void StepEngine::openIdentityGate(const std::string &wan, const std::string &sn)
{
    gate_ = IdentityGate{true, wan, sn, {}};
}

void StepEngine::closeIdentityGate(const std::string &reason)
{
    gate_ = IdentityGate{false, {}, {}, reason};
}

void StepEngine::endRun(RunEvents::Outcome outcome)
{
    record_.RunOpen = false;
    if (events_)
        events_->runEnded(outcome);
}

void StepEngine::Timer1Timer()
{
    if (record_.RunStarting)
        return; // armed, but the board has not spoken yet
    ++record_.RunElapsed;
    showRunClock();
}

void StepEngine::showRunClock()
{
    controls_.showStatus(StationControls::StatusPanel::RunClock, "time:" + formatRunClock(record_.RunElapsed));
}

void StepEngine::ReportFailure()
{
    record_.FailureReported = true;
    controls_.showVerdict(StationControls::Verdict::Fail);
    ++record_.FailCount;
    controls_.showStatus(StationControls::StatusPanel::FailTally, "fail: " + std::to_string(record_.FailCount));
}

// A failure with its message in the error list.
void StepEngine::fail(const std::string &message)
{
    ReportFailure();
    appendError(message);
}

void StepEngine::appendError(const std::string &message)
{
    controls_.AppendError(message);
    if (events_)
        events_->failureReported(message);
}

void StepEngine::runStep()
{
    const std::string &chunk = record_.LastChunk;

    if (record_.StepIndex == ScriptRow::Count && watchFirmware())
        return;

    if (record_.StepIndex < 0 || record_.StepIndex >= ScriptRow::Count)
        return;

    const int row = record_.StepIndex;
    if (row == ScriptRow::UbootWatch) {
        if (contains(chunk, ConsoleText::UbootMissing) && record_.UbootPending == 1) {
            fail(kUbootMissing);
            record_.StepIndex = -1;
            endRun(RunEvents::Outcome::Fail);
            return;
        }
        if (contains(chunk, ConsoleText::UbootProgress)) {
            record_.UbootState = 2;
            record_.UbootPending = 0;
        }
    }

    if (contains(chunk, script_.PromptList[row]))
        actOnRow(row);
}

bool StepEngine::watchFirmware()
{
    const std::string &chunk = record_.LastChunk;
    if (record_.ImageCheckPending)
        return judgeImageCheck(record_.ImageCheckTail + chunk);

    // A boot loader prints a "T " per timeout, seconds apart, so the trouble
    // marker spans several chunks: it is looked for across their seams.
    const std::string seamed = record_.TroubleTail + chunk;
    const size_t carry = std::min(seamed.size(), ConsoleText::FirmwareTrouble.size() - 1);
    record_.TroubleTail = seamed.substr(seamed.size() - carry);
    if (contains(seamed, ConsoleText::FirmwareTrouble) && record_.FirmwarePending == 1)
        fail(kFirmwareFailed);
    if (contains(chunk, ConsoleText::FirmwareComplete)) {
        record_.FirmwareState = 2;
        record_.FirmwarePending = 0;
    }
    const size_t boot = chunk.find(ConsoleText::FirmwareBoot);
    if (boot == std::string::npos)
        return false;

    if (record_.FirmwareState != 2)
        fail(kFirmwareFailed);
    if (record_.FailureReported || !controls_.errorListEmpty()) {
        judge(); // a failing board is judged at the boot marker
        return true;
    }
    // A board that has done everything right still has to show that the
    // image it wrote is sound.
    record_.ImageCheckPending = true;
    return judgeImageCheck(chunk.substr(boot + ConsoleText::FirmwareBoot.size()));
}

// Looks at the console since the boot marker for the boot loader's verdict
// on the image. Anything other than a sound image fails the board.
bool StepEngine::judgeImageCheck(const std::string &text)
{
    const bool bad = std::any_of(std::begin(ConsoleText::ImageBadMarkers), std::end(ConsoleText::ImageBadMarkers),
                                 [&](const std::string &marker) { return contains(text, marker); });
    if (bad) {
        fail(kFirmwareFailed);
    } else if (!contains(text, ConsoleText::ImageChecksumGood) && !contains(text, ConsoleText::KernelStarting)) {
        record_.ImageCheckTail = text.substr(text.size() - std::min(text.size(), kImageCheckCarry));
        return false;
    }
    judge();
    return true;
}

// The verdict: PASS only when no failure was reported in this run and the
// error list is empty.
void StepEngine::judge()
{
    const bool pass = !record_.FailureReported && controls_.errorListEmpty();
    if (pass) {
        controls_.showVerdict(StationControls::Verdict::Pass);
        ++record_.PassCount;
        controls_.showStatus(StationControls::StatusPanel::PassTally, "pass: " + std::to_string(record_.PassCount));
    } else {
        ReportFailure();
    }
    record_.ImageCheckPending = false;
    record_.ImageCheckTail.clear();
    controls_.stopRunClock();
    record_.StepIndex = -1;
    controls_.readyForNextBoard();
    endRun(pass ? RunEvents::Outcome::Pass : RunEvents::Outcome::Fail);
}

void StepEngine::actOnRow(int row)
{
    switch (row) {
    case ScriptRow::UbootFileName:
        nameFile(row, record_.UbootState, record_.UbootPending);
        return; // the row advances when the reply goes
    case ScriptRow::FirmwareFileName:
        nameFile(row, record_.FirmwareState, record_.FirmwarePending);
        return;
    case ScriptRow::Setmac:
        if (record_.UbootState != 2) {
            fail(kUbootFailed);
            return; // stays at row 6: every later prompt repeats the report
        }
        writeIdentity();
        break;
    case ScriptRow::FlashErase:
        send_(ConsoleText::FlashEraseCommand);
        break;
    case ScriptRow::FirmwareDeviceIp:
        record_.FirmwarePending = 1;
        send_(script_.ReplyList[row]);
        break;
    default:
        send_(script_.ReplyList[row]);
        break;
    }
    ++record_.StepIndex;
}

// Puts the transfer under watch; the file is named after the pause.
void StepEngine::nameFile(int row, int32_t &state, int32_t &pending)
{
    state = 0;
    pending = 1;
    record_.PendingReply = script_.ReplyList[row];
    wakeAfter_(options_.pause);
}

// The setmac line goes out only with a WAN address of 17 characters and a
// serial number the identity entry would arm a run with, both safe for the
// boot loader's command line, and only for the pair the identity gate is
// open for. A malformed identity is the identity failure with the format
// messages; a well-formed one the gate holds back is the identity failure
// with the gate's reason. Either way nothing is sent.
void StepEngine::writeIdentity()
{
    const std::string wan = controls_.wanText();
    const std::string sn = controls_.snText();
    const bool wanGood = wan.size() == 17 && safeForCommandLine(wan);
    const bool snGood = armableSerial(sn);
    if (wanGood && snGood && gate_.open && gate_.wan == wan && gate_.sn == sn) {
        send_(ConsoleText::setmacLine(wan, sn, options_.deviceCode));
        if (events_)
            events_->identitySent(wan, sn, options_.deviceCode);
        return;
    }
    ReportFailure();
    if (!wanGood || !snGood) {
        if (!snGood || sn.size() != 19)
            appendError(kSnMalformed);
        if (!wanGood)
            appendError(kWanMalformed);
        return;
    }
    appendError(std::string(kIdentityNotWritten) + (gate_.open ? GateReason::NotChecked : gate_.closedReason));
}
