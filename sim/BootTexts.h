#pragma once

#include <QByteArray>

// What the board's boot loader prints, line ends included (CR LF).
namespace BootTexts {

inline const QByteArray kPrompt = "MT7628 # ";
inline const QByteArray kDefaultDeviceIp = "10.10.10.123";
inline const QByteArray kDefaultServerIp = "10.10.10.3";

// The two menu operations that fetch a file by TFTP and write it to flash.
struct Upgrade {
    const char *title;       // the line printed once the operation is chosen
    const char *part;        // what is erased, as the warning names it
    const char *fileLabel;   // as the file name prompt names it
    const char *defaultFile; // used when the file name is left empty
    bool bootLoader;         // true: write the boot loader and reset
};
extern const Upgrade kFirmwareUpgrade;   // menu 2
extern const Upgrade kBootLoaderUpgrade; // menu 9

// From reset to the countdown's first figure.
QByteArray bannerAndMenu(int countdownSeconds);
QByteArray countdownUpdate(int seconds);
// A single-key answer as the board echoes it (nothing for a control key).
QByteArray keyEcho(char key);
// Echo of the key that stopped the countdown and the choice it made.
QByteArray choice(char key);
QByteArray commandLineEntry();
// The menu's choice of booting from flash, printed before the boot itself.
QByteArray flashBootChoice();

QByteArray upgradeQuestion(const Upgrade &upgrade);
QByteArray upgradeAccepted();
QByteArray operationTerminated();
QByteArray deviceIpPrompt();
QByteArray serverIpPrompt();
QByteArray fileNamePrompt(const Upgrade &upgrade);

QByteArray netbootStart(const QByteArray &serverIp, const QByteArray &deviceIp,
                        const QByteArray &fileName);
// What the transfer prints when its `blocks`-th data block arrives.
QByteArray progressMark(int blocks);
QByteArray transferDone(qint64 bytes);
QByteArray firmwareWrite(qint64 bytes);
QByteArray bootLoaderWrite(qint64 bytes);
// Boot of the system image in flash, from its header to the first kernel
// lines, or to the failed checksum check of an image that is not sound.
QByteArray bootImage(qint64 imageBytes, bool sound);
QByteArray tftpError(int code, const QByteArray &message);
QByteArray timeoutMark();
QByteArray transferAbandoned();

} // namespace BootTexts
