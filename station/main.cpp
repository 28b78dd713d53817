#include "CommandLine.h"
#include "Journal.h"
#include "QuitOnSignal.h"
#include "SingleInstance.h"
#include "SlotsWindow.h"
#include "StationFonts.h"
#include "StationSettings.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QMessageBox>

namespace {
// A warning the operator sees once the window is up, without blocking it.
void warnAtStart(QWidget *window, const QString &message)
{
    if (message.isEmpty())
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::Ok,
                                window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
} // namespace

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

    // The journal outlives the window, so that the record of a board the
    // window abandons as it closes is completed.
    Journal journal(journalSettings(*settings, QStringLiteral(KV_VERSION)));
    journal.start();
    StationConfig config = stationConfig(*settings);
    config.journal = &journal;

    installFontSubstitutes();
    // Logout, shutdown or a kill ends the session without the quit question.
    QuitOnSignal quitOnSignal;
    if (!settings->boardSlots.isEmpty()) {
        SlotsWindow slotsWindow(slotConfigs(*settings, config));
        instance.raiseOnRequest(&slotsWindow);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &slotsWindow, &SlotsWindow::endSession);
        slotsWindow.show();
        warnAtStart(&slotsWindow, lineJournalDriverMissing(*settings));
        return app.exec();
    }
    TForm_tavek Form_tavek{config};
    instance.raiseOnRequest(&Form_tavek);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &Form_tavek, &TForm_tavek::endSession);
    Form_tavek.show();
    warnAtStart(&Form_tavek, lineJournalDriverMissing(*settings));
    return app.exec();
}
