/*
 * Simulates the board's boot loader as a stage machine driven by console bytes, timers and the
 * TFTP client. A reset waits for the UART to drain and for a pause, then prints the banner and
 * menu and counts down. A key pressed during the countdown leads to an upgrade confirmation, three
 * prompts and a transfer, or to the command line; if the countdown runs out, the image in flash
 * boots. Bytes are buffered in m_input and consumed one at a time only while the stage reads the
 * console. Flags set through the board's fault switches can reboot a transfer midway or fail the
 * boot-time image check.
 */
#include "BootLoader.h"

#include "CommandShell.h"
#include "SerialPacer.h"
#include "TftpClient.h"

#include <algorithm>

namespace {
// A reset is never instant: the line stays quiet this long before the banner.
constexpr int kResetPauseMs = 250;
// With the reboot fault on, a transfer resets the board once its block count reaches 64.
constexpr int kRebootMidBlocks = 64;
} // namespace

BootLoader::BootLoader(const BoardConfig &config, SerialPacer &uart, TftpClient &nic,
                       QObject *parent)
    : QObject(parent), m_config(config), m_uart(uart), m_nic(nic)
{
    m_resetPause.setSingleShot(true);
    m_resetPause.setInterval(kResetPauseMs);
    connect(&m_resetPause, &QTimer::timeout, this, &BootLoader::printBannerAndMenu);
    m_countdown.setSingleShot(true);
    connect(&m_countdown, &QTimer::timeout, this, &BootLoader::countdownStep);
    // The drained signal drives two transitions: Resetting to the pause, and Booting to the
    // countdown.
    connect(&m_uart, &SerialPacer::drained, this, &BootLoader::outputDrained);

    connect(&m_nic, &TftpClient::blockReceived, this, &BootLoader::blockReceived);
    connect(&m_nic, &TftpClient::finished, this, &BootLoader::transferFinished);
    // Each TFTP expiry only prints a mark; the client retransmits and the transfer goes on.
    connect(&m_nic, &TftpClient::timedOut, this, [this] { print(BootTexts::timeoutMark()); });
    connect(&m_nic, &TftpClient::serverError, this, [this](int code, const QByteArray &message) {
        transferFailed(BootTexts::tftpError(code, message));
    });
    connect(&m_nic, &TftpClient::retriesExhausted, this,
            [this] { transferFailed(BootTexts::transferAbandoned()); });
}

void BootLoader::powerOn()
{
    reset();
}

void BootLoader::powerOff()
{
    m_resetPause.stop();
    m_countdown.stop();
    m_nic.abort();
    m_uart.clear();
    m_input.clear();
    setStage(Stage::Off);
}

void BootLoader::receive(const QByteArray &bytes)
{
    // Bytes arriving while off, resetting or in Linux are discarded. Bytes arriving during Booting
    // or Transfer are buffered and read later.
    if (m_stage == Stage::Off || m_stage == Stage::Resetting || m_stage == Stage::Linux)
        return;
    m_input += bytes;
    consumeInput();
}

// What was already sent still leaves the line; then quiet, then the banner.
void BootLoader::reset()
{
    m_resetPause.stop();
    m_countdown.stop();
    m_nic.abort();
    m_input.clear();
    m_editor.clear();
    setStage(Stage::Resetting);
    // When output is still leaving, outputDrained starts the pause instead, so the quiet time
    // begins only after the line empties.
    if (m_uart.isIdle())
        m_resetPause.start();
}

void BootLoader::printBannerAndMenu()
{
    // Every banner restarts the countdown at its full configured length.
    m_countdownLeftMs = m_config.countdownMs;
    print(BootTexts::bannerAndMenu(countdownSecondsShown()));
    setStage(Stage::Booting);
}

void BootLoader::outputDrained()
{
    if (m_stage == Stage::Resetting) {
        m_resetPause.start();
    } else if (m_stage == Stage::Booting) {
        // The countdown runs once the menu is on the line.
        setStage(Stage::Countdown);
        scheduleCountdownStep();
        // Bytes typed while the menu was still printing were held back and are handled now.
        consumeInput();
    }
}

int BootLoader::countdownSecondsShown() const
{
    // Rounds up: 2500 ms left shows 3, and 0 or less shows 0.
    return m_countdownLeftMs <= 0 ? 0 : (m_countdownLeftMs + 999) / 1000;
}

void BootLoader::scheduleCountdownStep()
{
    // Until the figure shown drops by one (or the countdown ends).
    const int untilNext = m_countdownLeftMs - std::max(0, countdownSecondsShown() - 1) * 1000;
    m_countdown.start(std::max(0, untilNext));
}

void BootLoader::countdownStep()
{
    // The timer's interval is the delay that was just waited, so the remaining time follows the
    // scheduled steps exactly.
    m_countdownLeftMs -= m_countdown.interval();
    print(BootTexts::countdownUpdate(countdownSecondsShown()));
    if (m_countdownLeftMs > 0) {
        scheduleCountdownStep();
        return;
    }
    print("\r\n\r\n" + BootTexts::flashBootChoice());
    bootSystem();
}

void BootLoader::consumeInput()
{
    auto readsConsole = [this] {
        return m_stage == Stage::Countdown || m_stage == Stage::Confirm
               || m_stage == Stage::Prompt || m_stage == Stage::CommandLine;
    };
    // The stage is checked again after each byte, because a byte can move the loader into a stage
    // that does not read, such as Transfer or Linux, and the rest must stay buffered.
    while (!m_input.isEmpty() && readsConsole()) {
        const char byte = m_input.front();
        m_input.remove(0, 1);
        handleByte(byte);
    }
}

void BootLoader::handleByte(char byte)
{
    switch (m_stage) {
    case Stage::Countdown:
        // Any key ends the countdown; keys other than 2, 9 and 4 boot flash at once.
        choose(byte);
        break;
    case Stage::Confirm:
        confirm(byte);
        break;
    case Stage::Prompt:
        promptByte(byte);
        break;
    case Stage::CommandLine:
        commandByte(byte);
        break;
    default:
        break;
    }
}

void BootLoader::choose(char key)
{
    m_countdown.stop();
    print(BootTexts::choice(key));
    switch (key) {
    case '2':
        offerUpgrade(BootTexts::kFirmwareUpgrade);
        break;
    case '9':
        offerUpgrade(BootTexts::kBootLoaderUpgrade);
        break;
    case '4':
        print(BootTexts::commandLineEntry());
        enterCommandLine();
        break;
    default:
        print(BootTexts::flashBootChoice());
        bootSystem();
        break;
    }
}

void BootLoader::offerUpgrade(const BootTexts::Upgrade &upgrade)
{
    // The pointer is read again at the file-name prompt, for the empty-answer default, and at the
    // end of the transfer to pick the digest and the write path.
    m_upgrade = &upgrade;
    print(BootTexts::upgradeQuestion(upgrade));
    setStage(Stage::Confirm);
}

void BootLoader::confirm(char answer)
{
    print(BootTexts::keyEcho(answer) + "\r\n");
    // Only y or Y accepts; any other byte abandons the upgrade and goes to the command line.
    if (answer == 'y' || answer == 'Y') {
        print(BootTexts::upgradeAccepted());
        ask(Field::DeviceIp);
    } else {
        print(BootTexts::operationTerminated());
        enterCommandLine();
    }
}

void BootLoader::ask(Field field)
{
    m_field = field;
    m_editor.clear();
    switch (field) {
    case Field::DeviceIp:
        print(BootTexts::deviceIpPrompt());
        break;
    case Field::ServerIp:
        print(BootTexts::serverIpPrompt());
        break;
    case Field::FileName:
        print(BootTexts::fileNamePrompt(*m_upgrade));
        break;
    }
    setStage(Stage::Prompt);
}

void BootLoader::promptByte(char byte)
{
    QByteArray echo;
    const LineEditor::Result result = m_editor.feed(byte, echo);
    print(echo);
    // An interrupt at any of the three prompts abandons the whole upgrade.
    if (result == LineEditor::Result::Interrupted) {
        print(BootTexts::operationTerminated());
        enterCommandLine();
        return;
    }
    if (result != LineEditor::Result::Done)
        return;
    QByteArray value = m_editor.takeLine();
    // An empty answer takes the default, which is echoed so the line shows what is used.
    if (value.isEmpty()) {
        // An empty answer takes the default, which the board then shows.
        switch (m_field) {
        case Field::DeviceIp:
            value = BootTexts::kDefaultDeviceIp;
            break;
        case Field::ServerIp:
            value = BootTexts::kDefaultServerIp;
            break;
        case Field::FileName:
            value = m_upgrade->defaultFile;
            break;
        }
        print(value);
    }
    print("\r\n");
    switch (m_field) {
    case Field::DeviceIp:
        m_deviceIp = value;
        ask(Field::ServerIp);
        break;
    case Field::ServerIp:
        m_serverIp = value;
        ask(Field::FileName);
        break;
    case Field::FileName:
        // The file name is not stored; it goes straight to the transfer.
        startTransfer(value);
        break;
    }
}

void BootLoader::startTransfer(const QByteArray &fileName)
{
    print(BootTexts::netbootStart(m_serverIp, m_deviceIp, fileName));
    setStage(Stage::Transfer);
    m_nic.fetch(QString::fromLatin1(fileName));
}

void BootLoader::blockReceived(int blocks)
{
    print(BootTexts::progressMark(blocks));
    if (m_rebootMid && blocks >= kRebootMidBlocks)
        reset();
}

void BootLoader::transferFinished(qint64 bytes)
{
    // A transfer that ends before 64 blocks with the fault on also resets, so with that fault no
    // transfer completes.
    if (m_rebootMid) {
        reset();
        return;
    }
    print(BootTexts::transferDone(bytes));
    if (m_upgrade->bootLoader)
        checkDigest(m_config.ubootSha256, m_ubootWrong);
    else
        checkDigest(m_config.firmwareSha256, m_firmwareWrong);
    // A boot-loader upgrade resets instead of booting and leaves m_imageBytes as it was.
    if (m_upgrade->bootLoader) {
        print(BootTexts::bootLoaderWrite(bytes));
        reset();
        return;
    }
    m_imageBytes = bytes;
    print(BootTexts::firmwareWrite(bytes));
    bootSystem();
}

// A file that is not the expected one goes to flash all the same, as the real
// boot loader cannot tell; the board then fails its image check at boot.
void BootLoader::checkDigest(const QByteArray &expected, bool &wrong)
{
    // With no digest configured, the flag keeps its previous value.
    if (expected.isEmpty())
        return;
    wrong = m_nic.sha256() != expected;
    if (wrong)
        qWarning("kv-board-sim: the %s received has SHA-256 %s, expected %s",
                 m_upgrade->bootLoader ? "boot loader" : "firmware", m_nic.sha256().constData(),
                 expected.constData());
}

void BootLoader::transferFailed(const QByteArray &text)
{
    print(text);
    enterCommandLine();
    // Bytes held during the transfer can now be read by the command line.
    consumeInput();
}

void BootLoader::enterCommandLine()
{
    m_editor.clear();
    print(BootTexts::kPrompt);
    setStage(Stage::CommandLine);
}

void BootLoader::commandByte(char byte)
{
    QByteArray echo;
    const LineEditor::Result result = m_editor.feed(byte, echo);
    print(echo);
    if (result == LineEditor::Result::Interrupted) {
        // An interrupt discards the line and prints a fresh prompt; the loader stays at the
        // command line.
        print("<INTERRUPT>\r\n" + BootTexts::kPrompt);
        return;
    }
    if (result != LineEditor::Result::Done)
        return;
    print("\r\n");
    const ShellReply reply = runShellCommand(m_editor.takeLine());
    print(reply.text);
    // When the shell asks for a reset, no prompt is printed; the banner follows after the drain
    // and the pause.
    if (reply.reset)
        reset();
    else
        print(BootTexts::kPrompt);
}

// Boots the image in flash; one that fails its check leaves the boot loader
// at its command line.
void BootLoader::bootSystem()
{
    // Any one of the three flags makes the image unsound.
    const bool sound = !m_imageCorrupt && !m_ubootWrong && !m_firmwareWrong;
    print(BootTexts::bootImage(m_imageBytes, sound));
    if (!sound)
        enterCommandLine();
    else
        setStage(Stage::Linux);
}

void BootLoader::print(const QByteArray &text)
{
    // All output goes through the pacing UART, whose drained signal drives the stage changes that
    // wait for quiet.
    m_uart.send(text);
}

void BootLoader::setStage(Stage stage)
{
    // stageChanged fires only on a real change; a reset while already resetting emits nothing.
    if (stage == m_stage)
        return;
    m_stage = stage;
    emit stageChanged(stage);
}

QString stageName(BootLoader::Stage stage)
{
    switch (stage) {
    case BootLoader::Stage::Off:
        return QStringLiteral("off");
    case BootLoader::Stage::Resetting:
        return QStringLiteral("resetting");
    case BootLoader::Stage::Booting:
        return QStringLiteral("booting");
    case BootLoader::Stage::Countdown:
        return QStringLiteral("countdown");
    case BootLoader::Stage::Confirm:
        return QStringLiteral("confirm");
    case BootLoader::Stage::Prompt:
        return QStringLiteral("prompt");
    case BootLoader::Stage::Transfer:
        return QStringLiteral("transfer");
    case BootLoader::Stage::CommandLine:
        return QStringLiteral("command-line");
    case BootLoader::Stage::Linux:
        return QStringLiteral("linux");
    }
    // Reached only for a value outside the listed stages, which gets an empty name.
    return {};
}
