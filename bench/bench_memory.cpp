// Memory over a long shift: 1,000 passing boards in a row through the real
// window and its step engine, each recorded in a journal of its own (a
// temporary SQLite file) and looked up by the identity guard, the board's chunks handed to the receive
// handler one per pass of the event loop (so the log is laid out as it
// grows and painted at the end of each frame), the replies going out
// through the open port to a pseudo-terminal. The pauses and the serial-number settle time are shortened so
// the boards run as fast as the station takes them. Prints the resident
// memory after 10, 100 and 1,000 boards and each figure's ratio to the first.
//
//   bench_memory [boards]     (default 1000)

#include "BenchFigures.h"
#include "BenchWindow.h"
#include "BoardSession.h"
#include "Journal.h"
#include "PtyPair.h"
#include "StationFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int boards = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    PtyPair pty;
    if (!pty.isValid())
        qFatal("no pseudo-terminal");
    QTemporaryDir journalFolder;
    JournalSettings journalSettings;
    journalSettings.localPath = journalFolder.filePath(QStringLiteral("journal.sqlite3"));
    journalSettings.station = QStringLiteral("bench");
    journalSettings.programVersion = QStringLiteral("bench");
    Journal journal(journalSettings);
    journal.start();
    BenchWindow station(pty.slavePath(), std::chrono::milliseconds(0), &journal);
    station.settleTimer()->setInterval(0);
    auto *wan = station.control<QLineEdit>("Edit_WAN");
    auto *sn = station.control<QLineEdit>("Edit_sn");
    const StationConfig defaults;

    // The board's end only takes the replies in.
    qint64 replyBytes = 0;
    const auto takeReplies = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pty.master(), buffer, sizeof buffer)) > 0)
            replyBytes += n;
    };
    QSocketNotifier replies(pty.master(), QSocketNotifier::Read);
    QObject::connect(&replies, &QSocketNotifier::activated, takeReplies);

    std::vector<Exchange> session;
    size_t next = 0;
    qint64 expectedReplyBytes = 0;
    int played = 0;
    long firstKiB = 0;
    QElapsedTimer clock;
    QTimer chunkPace;
    chunkPace.setInterval(0);

    const auto scanNext = [&] {
        station.scanIdentity(QStringLiteral("A45E600C%1").arg(played % 0x10000, 4, 16, QLatin1Char('0')).toUpper(),
                             QStringLiteral("KV411A231107%1").arg(played, 7, 10, QLatin1Char('0')));
    };
    // Connected after the window's own handler: the guard's answer has
    // armed the run by now.
    QObject::connect(&journal, &Journal::identityChecked, &app, [&] {
        if (!station.record().RunStarting)
            return;
        session = passingBoardSession(wan->text().toStdString(), sn->text().toStdString(),
                                      defaults.deviceCode.toStdString());
        for (const Exchange &exchange : session)
            expectedReplyBytes += qint64(exchange.reply.size());
        next = 0;
        chunkPace.start();
    });
    QObject::connect(&chunkPace, &QTimer::timeout, &app, [&] {
        const std::string &chunk = session[next].chunk;
        station.window.withEngine([&chunk](StepEngine &engine) { engine.Comm1ReceiveData(chunk.data(), uint16_t(chunk.size())); });
        if (++next < session.size())
            return;
        chunkPace.stop();
        const QString verdict = station.control<QLabel>("Label_info")->text();
        if (verdict != QLatin1String("PASS")) {
            std::fprintf(stderr, "board %d: verdict %s\n", played + 1, qPrintable(verdict));
            app.exit(1);
            return;
        }
        ++played;
        if (played == 10 || played == 100 || played == boards) {
            const long kib = BenchFigures::residentKiB();
            if (!firstKiB)
                firstKiB = kib;
            std::printf("%-8d %12ld %10.3f %14.1f\n", played, kib, double(kib) / double(firstKiB),
                        double(clock.elapsed()) / played);
            std::fflush(stdout);
        }
        if (played == boards)
            app.exit(0); // quit() would ask the window to close, and it asks the operator
        else
            scanNext();
    });

    std::printf("%-8s %12s %10s %14s\n", "boards", "resident KiB", "x 10", "ms per board");
    clock.start();
    scanNext();
    const int status = app.exec();
    takeReplies();
    if (status == 0 && replyBytes != expectedReplyBytes) {
        std::fprintf(stderr, "the board got %lld reply bytes of %lld\n", static_cast<long long>(replyBytes),
                     static_cast<long long>(expectedReplyBytes));
        return 1;
    }
    return status;
}
