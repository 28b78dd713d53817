#pragma once

#include <QHostAddress>

// How the simulated board is wired and timed.
struct BoardConfig {
    // Console line speed; the board transmits baud / 10 bytes a second.
    int baud = 115200;
    // False: console output leaves at once (fast tests).
    bool paced = true;
    // Length of the menu countdown before the default boot.
    int countdownMs = 3000;
    // Where the board's TFTP client sends its requests, whatever server
    // address is typed at the boot loader's prompt.
    QHostAddress tftpServer = QHostAddress(QHostAddress::LocalHost);
    quint16 tftpPort = 69;
    // Wait for each server reply; every expiry prints "T " and retransmits.
    int tftpTimeoutMs = 50;
    // Expiries in a row after which the transfer is given up.
    int tftpRetries = 10;
    // SHA-256 (lower-case hex) the boot loader (menu 9) and the firmware
    // (menu 2) must have; empty: not checked. A file received with another
    // leaves flash unsound: the boot's image check fails.
    QByteArray ubootSha256;
    QByteArray firmwareSha256;
};
