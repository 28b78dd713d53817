#include "CommandLine.h"
#include "SingleInstance.h"
#include "StationFonts.h"
#include "StationSettings.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    if (const std::optional<int> exitCode = handleCommandLine(argc, argv))
        return *exitCode;
    QApplication app(argc, argv);
    // The task bar's name for the program; the window keeps its own caption.
    // (An application display name would be appended to window titles.)
    QApplication::setApplicationName(QStringLiteral("KV-D90 upgrade v1.0"));

    // A second start only brings the running station forward: it opens no
    // port and leaves the TFTP server alone.
    SingleInstance instance;
    if (!instance.claim())
        return 0;

    QString error;
    const std::optional<StationSettings> settings = loadStationSettings(&error);
    if (!settings) {
        QMessageBox::critical(nullptr, QApplication::applicationName(), error);
        return 1;
    }

    installFontSubstitutes();
    TForm_tavek Form_tavek{stationConfig(*settings)};
    instance.raiseOnRequest(&Form_tavek);
    Form_tavek.show();
    return app.exec();
}
