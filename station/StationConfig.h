#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// What the main window needs from the station's settings and companions.
struct StationConfig {
    QString deviceCode = QStringLiteral("00000000");
    // Device paths offered in the port selector besides the machine's own ports.
    QStringList extraPorts;
    // Replaces the TFTP server when the window is shown; none in most tests.
    std::function<void()> replaceTftpServer;
    // Pause before naming each file to the boot loader.
    std::chrono::milliseconds pause{5000};
    // Lines the console log view keeps; older ones leave the top.
    int logMaxLines = 20000;
};
