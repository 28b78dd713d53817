#include "StepEngine.h"

#include <thread>

namespace {
const char kFirmwareFailed[] = "升级firmware失败";
const char kUbootMissing[] = "找不到uboot文件";
const char kUbootFailed[] = "升级uboot失败";
const char kSnMalformed[] = "SN未扫描或格式错误";
const char kWanMalformed[] = "WAN MAC地址未扫描或格式错误";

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
} // namespace

StepEngine::StepEngine(StationControls &controls, Send send, Options options)
    : controls_(controls), send_(std::move(send)), options_(std::move(options))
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
    record_.LastChunk = normaliseLineEnds(buffer, length);
    const std::string_view raw(buffer, length);
    if (record_.RunStarting)
        controls_.restartConsoleLog(raw); // the previous run's log goes
    else
        controls_.appendConsoleLog(raw);
    runStep();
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
    controls_.showVerdict(StationControls::Verdict::Fail);
    ++record_.FailCount;
    controls_.showStatus(StationControls::StatusPanel::FailTally, "fail: " + std::to_string(record_.FailCount));
}

void StepEngine::runStep()
{
    const std::string &chunk = record_.LastChunk;

    if (record_.RunStarting) {
        record_.RunElapsed = 1;
        record_.StepIndex = 0;
        record_.RunStarting = false;
        showRunClock();
        controls_.startRunClock();
    }

    if (record_.StepIndex == ScriptRow::Count && watchFirmware())
        return;

    if (record_.StepIndex < 0 || record_.StepIndex >= ScriptRow::Count)
        return;

    const int row = record_.StepIndex;
    if (row == ScriptRow::UbootWatch) {
        if (contains(chunk, ConsoleText::UbootMissing) && record_.UbootPending == 1) {
            ReportFailure();
            controls_.AppendError(kUbootMissing);
            record_.StepIndex = -1;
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
    if (contains(chunk, ConsoleText::FirmwareTrouble) && record_.FirmwarePending == 1) {
        ReportFailure();
        controls_.AppendError(kFirmwareFailed);
    }
    if (contains(chunk, ConsoleText::FirmwareComplete)) {
        record_.FirmwareState = 2;
        record_.FirmwarePending = 0;
    }
    if (!contains(chunk, ConsoleText::FirmwareBoot))
        return false;

    if (record_.FirmwareState != 2) {
        ReportFailure();
        controls_.AppendError(kFirmwareFailed);
    }
    if (!controls_.errorListEmpty()) {
        ReportFailure();
    } else {
        controls_.showVerdict(StationControls::Verdict::Pass);
        ++record_.PassCount;
        controls_.showStatus(StationControls::StatusPanel::PassTally, "pass: " + std::to_string(record_.PassCount));
    }
    controls_.stopRunClock();
    record_.StepIndex = -1;
    controls_.readyForNextBoard();
    return true;
}

void StepEngine::actOnRow(int row)
{
    switch (row) {
    case ScriptRow::UbootFileName:
        nameFile(row, record_.UbootState, record_.UbootPending);
        break;
    case ScriptRow::FirmwareFileName:
        nameFile(row, record_.FirmwareState, record_.FirmwarePending);
        break;
    case ScriptRow::Setmac:
        if (record_.UbootState != 2) {
            ReportFailure();
            controls_.AppendError(kUbootFailed);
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

// Puts the transfer under watch, then names the file after the pause.
void StepEngine::nameFile(int row, int32_t &state, int32_t &pending)
{
    state = 0;
    pending = 1;
    std::this_thread::sleep_for(options_.pause);
    send_(script_.ReplyList[row]);
}

void StepEngine::writeIdentity()
{
    const std::string wan = controls_.wanText();
    const std::string sn = controls_.snText();
    const bool wanSafe = safeForCommandLine(wan);
    const bool snSafe = safeForCommandLine(sn);
    if (wan.size() == 17 && wanSafe && snSafe) {
        send_(ConsoleText::setmacLine(wan, sn, options_.deviceCode)); // SN goes as it is, any length
        return;
    }
    ReportFailure();
    if (sn.size() != 19 || !snSafe)
        controls_.AppendError(kSnMalformed);
    if (wan.size() != 17 || !wanSafe)
        controls_.AppendError(kWanMalformed);
}
