#pragma once

#include "BoardConfig.h"
#include "BootTexts.h"
#include "LineEditor.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class SerialPacer;
class TftpClient;

// The board's boot loader as its console shows it: banner and menu with a
// countdown, the TFTP upgrade dialogues for the firmware (2) and the boot
// loader (9), the command line (4) and the boot of the system in flash.
// Input that arrives while the loader is busy waits, as in a UART FIFO,
// until it reads the console again; a reset empties it.
class BootLoader : public QObject {
    Q_OBJECT
public:
    enum class Stage {
        Off,
        Resetting,   // silent moment between reset and banner
        Booting,     // banner and menu on their way out
        Countdown,   // any key picks an operation
        Confirm,     // "Are you sure?(Y/N)"
        Prompt,      // reading an address or a file name
        Transfer,    // TFTP in progress
        CommandLine, // "MT7628 # "
        Linux,       // the system booted; the boot loader is gone
    };

    BootLoader(const BoardConfig &config, SerialPacer &uart, TftpClient &nic,
               QObject *parent = nullptr);

    Stage stage() const { return m_stage; }
    // Fault: reset after 64 blocks of a transfer, or at its end if it is shorter.
    void setRebootMidTransfer(bool on) { m_rebootMid = on; }
    // Fault: the image in flash fails the checksum check at boot.
    void setImageCorrupt(bool on) { m_imageCorrupt = on; }

public slots:
    // Power on, or cycle the power of a running board.
    void powerOn();
    void powerOff();
    void receive(const QByteArray &bytes);

signals:
    void stageChanged(BootLoader::Stage stage);

private:
    enum class Field { DeviceIp, ServerIp, FileName };

    void reset();
    void printBannerAndMenu();
    void outputDrained();
    void scheduleCountdownStep();
    void countdownStep();
    void consumeInput();
    void handleByte(char byte);
    void choose(char key);
    void offerUpgrade(const BootTexts::Upgrade &upgrade);
    void confirm(char answer);
    void ask(Field field);
    void promptByte(char byte);
    void startTransfer(const QByteArray &fileName);
    void blockReceived(int blocks);
    void transferFinished(qint64 bytes);
    void transferFailed(const QByteArray &text);
    void checkDigest(const QByteArray &expected, bool &wrong);
    void enterCommandLine();
    void commandByte(char byte);
    void bootSystem();
    void print(const QByteArray &text);
    void setStage(Stage stage);
    int countdownSecondsShown() const;

    const BoardConfig m_config;
    SerialPacer &m_uart;
    TftpClient &m_nic;
    Stage m_stage = Stage::Off;
    QByteArray m_input;
    LineEditor m_editor;
    QTimer m_resetPause;
    QTimer m_countdown;
    int m_countdownLeftMs = 0;
    const BootTexts::Upgrade *m_upgrade = &BootTexts::kFirmwareUpgrade;
    Field m_field = Field::DeviceIp;
    QByteArray m_deviceIp;
    QByteArray m_serverIp;
    qint64 m_imageBytes = 0x3a0000; // system image in flash
    bool m_rebootMid = false;
    bool m_imageCorrupt = false;
    // A boot loader or firmware was written whose digest is not the expected.
    bool m_ubootWrong = false;
    bool m_firmwareWrong = false;
};

// Lower-case name of a stage, e.g. "command-line".
QString stageName(BootLoader::Stage stage);
