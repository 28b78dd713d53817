// Fuzz target for the console intake and the step engine: any bytes, any
// chunking, any identity texts, with run arming, resets and clock ticks mixed
// in, and the identity gate opened and closed. It checks that the engine
// stays within its script and that the only bytes ever written are script
// replies, the flash erase command and a well-formed setmac line for the
// pair the gate is open for.

#include "../run/RecordingControls.h"
#include "StepEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>

namespace {
const std::string kDeviceCode = "00000000";

bool commandLineSafe(const std::string &text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F || std::string(";\"'`$\\#").find(char(c)) != std::string::npos)
            return false;
    return true;
}

bool wellFormedSetmac(const std::string &bytes)
{
    const std::string head = "setmac ";
    const std::string tail = "\" " + kDeviceCode + "\r";
    if (bytes.compare(0, head.size(), head) != 0 || bytes.size() < head.size() + 17 + 2 + tail.size())
        return false;
    if (bytes.compare(bytes.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string wan = bytes.substr(head.size(), 17);
    if (bytes.compare(head.size() + 17, 2, " \"") != 0)
        return false;
    const size_t snStart = head.size() + 19;
    const std::string sn = bytes.substr(snStart, bytes.size() - tail.size() - snStart);
    return commandLineSafe(wan) && commandLineSafe(sn) && sn.size() >= 19 && sn.size() <= 21;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    RecordingControls controls;
    std::set<std::string> allowed;
    {
        const ConsoleScript script = ConsoleScript::build();
        allowed.insert(script.ReplyList.begin(), script.ReplyList.end());
        allowed.erase("setmac\r");
        allowed.erase("spi\r");
        allowed.insert(ConsoleText::FlashEraseCommand);
    }
    std::string gatePair; // "WAN SN" the gate is open for, empty while closed
    StepEngine engine(
        controls,
        [&](const std::string &bytes) {
            check(allowed.count(bytes)
                  || (wellFormedSetmac(bytes) && !gatePair.empty()
                      && bytes == ConsoleText::setmacLine(controls.wan, controls.sn, kDeviceCode)
                      && gatePair == controls.wan + " " + controls.sn));
        },
        [](std::chrono::milliseconds) {}, {kDeviceCode, std::chrono::milliseconds(0)});
    engine.buildScript();

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: // identity entered; checked and armed, or not
            controls.wan = input.ConsumeRandomLengthString(21);
            controls.sn = input.ConsumeRandomLengthString(24);
            if (input.ConsumeBool()) {
                engine.openIdentityGate(controls.wan, controls.sn);
                gatePair = controls.wan + " " + controls.sn;
            } else {
                engine.closeIdentityGate("refused");
                gatePair.clear();
            }
            if (input.ConsumeBool())
                engine.arm();
            break;
        case 1: // port opened or reset pressed
            engine.followFromStart();
            gatePair.clear();
            break;
        case 2:
            engine.Timer1Timer();
            break;
        case 3: // a pause ends
            engine.replyDue();
            break;
        case 4: // port closed
            engine.abandon();
            gatePair.clear();
            break;
        default: {
            const std::string chunk =
                input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(1, 2048));
            engine.Comm1ReceiveData(chunk.data(), uint16_t(chunk.size()));
            break;
        }
        }
        check(engine.record().StepIndex >= -1 && engine.record().StepIndex <= 14);
    }
    return 0;
}
