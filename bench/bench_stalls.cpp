// Window stalls and the cost of hard console input, through the real window
// and serial link on a pseudo-terminal, with the port open: the longest time
// the UI thread went without handling events (UiStallProbe) during
//  - a whole passing board with the real 5 s pauses before the file names,
//  - 1 MB of random bytes at the pace of 921600 baud,
//  - one console line without a line end (what a wrong baud rate gives) of
//    200 KB and 2 MB, at 115200 and 921600 baud and all at once,
// beside ordinary console lines at both speeds for comparison. Beside each
// stall it prints the UI thread's own CPU time during it (the rest it spent
// waiting for a core on a shared machine); for the streamed cases also the
// station's CPU time per KB (the window's thread) and whether the log
// holds every character.
//
//   bench_stalls [case ...]    (only the cases whose names hold one of these words)

#include "BenchFigures.h"
#include "BenchWindow.h"
#include "ConsoleLogFeed.h"
#include "ConsoleShown.h"
#include "ConsoleStream.h"
#include "PacedBoard.h"
#include "PtyPair.h"
#include "ScriptedBoard.h"
#include "StationFonts.h"
#include "UiStallProbe.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

constexpr double QuietMs = 100;
constexpr std::chrono::milliseconds RealPause{5000};
constexpr double AtOnce = 1e12; // bytes/s: as fast as the line takes them

struct Figures {
    double stallMs = 0;
    double stallCpuMs = 0; // the UI thread's own CPU time during the stall
    double cpuMicrosPerKB = -1; // streamed cases only
    QString outcome;
};

// Runs `play` on a board thread and returns once `done` fired.
template <class Board, class Signal>
void runOnBoardThread(Board &board, Signal done, void (Board::*play)())
{
    QThread boardThread;
    board.moveToThread(&boardThread);
    boardThread.start();
    QEventLoop untilDone;
    QObject::connect(&board, done, &untilDone, &QEventLoop::quit);
    QMetaObject::invokeMethod(&board, play, Qt::QueuedConnection);
    untilDone.exec();
    QMetaObject::invokeMethod(&board, [&board] { board.moveToThread(qApp->thread()); },
                              Qt::BlockingQueuedConnection);
    boardThread.quit();
    boardThread.wait();
}

void waitMs(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

constexpr int SettleMs = 500; // a new window's first layout and painting are no part of a case

Figures wholeBoard(UiStallProbe &probe)
{
    PtyPair pty;
    BenchWindow station(pty.slavePath(), RealPause);
    ScriptedBoard board(pty.master(), QuietMs, int(RealPause.count()) + 5000);
    waitMs(SettleMs);
    station.scanIdentity(QStringLiteral("A4:5E:60:0C:11:F7"), QStringLiteral("KV411A2311070000001"));
    QEventLoop untilArmed;
    QObject::connect(station.settleTimer(), &QTimer::timeout, &untilArmed, &QEventLoop::quit);
    untilArmed.exec();
    board.setSession(passingBoardSession("A4:5E:60:0C:11:F7", "KV411A2311070000001",
                                         StationConfig().deviceCode.toStdString()));
    probe.reset();
    runOnBoardThread(board, &ScriptedBoard::done, &ScriptedBoard::play);
    Figures figures;
    figures.stallMs = probe.longestMs();
    figures.stallCpuMs = probe.longestCpuMs();
    figures.outcome = board.failure().isEmpty() ? station.control<QLabel>("Label_info")->text() : board.failure();
    return figures;
}

// Streams `text` to the open port at the pace and waits until the log has
// taken in the last of it; `shown` tells whether the log holds it all.
Figures streamed(UiStallProbe &probe, const QByteArray &text, double bytesPerSecond,
                 const std::function<bool(const QString &log)> &shown)
{
    PtyPair pty;
    BenchWindow station(pty.slavePath());
    PacedBoard board(pty.master(), text, bytesPerSecond);
    waitMs(SettleMs);
    probe.reset();
    const double cpuAtStart = station.cpuSeconds();
    runOnBoardThread(board, &PacedBoard::finished, &PacedBoard::start);
    const auto *feed = station.window.findChild<ConsoleLogFeed *>(QStringLiteral("LogFeed"));
    waitMs(int(QuietMs) + ConsoleLogFeed::FrameMs + 100);
    while (!feed->caughtUp())
        waitMs(50);
    Figures figures;
    figures.cpuMicrosPerKB = 1e6 * (station.cpuSeconds() - cpuAtStart) / (text.size() / 1024.0);
    figures.stallMs = probe.longestMs();
    figures.stallCpuMs = probe.longestCpuMs();
    figures.outcome = shown(station.log()->toPlainText()) ? QStringLiteral("log whole") : QStringLiteral("LOG NOT WHOLE");
    return figures;
}

QByteArray randomBytes(qsizetype size)
{
    QRandomGenerator random(411);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

bool holdsLine(const QString &log, const QByteArray &line)
{
    return QString(log).remove(QLatin1Char('\n')) == QString::fromLatin1(line);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    QStringList wanted;
    for (int i = 1; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);

    UiStallProbe probe;
    const QByteArray ordinary = consoleStream(1 << 20);
    const QByteArray line200k = lineWithoutEnd(200 * 1024);
    const QByteArray line2m = lineWithoutEnd(2 * 1024 * 1024);
    const auto ordinaryShownFor = [&ordinary](qsizetype size) {
        return [&ordinary, size](const QString &log) {
            // The view keeps the newest lines.
            const QStringList lines = shownAsLog(ordinary.left(size)).split(QLatin1Char('\n'));
            return log == lines.mid(std::max<qsizetype>(0, lines.size() - kDefaultLogMaxLines)).join(QLatin1Char('\n'));
        };
    };
    const auto anyLog = [](const QString &) { return true; };
    const auto holds = [](const QByteArray &line) {
        return [&line](const QString &log) { return holdsLine(log, line); };
    };

    struct Case {
        const char *name;
        std::function<Figures()> run;
    };
    const Case cases[] = {
        {"whole board, 5 s pauses", [&] { return wholeBoard(probe); }},
        {"1 MB ordinary lines, 921600", [&] { return streamed(probe, ordinary, 92160, ordinaryShownFor(ordinary.size())); }},
        {"200 KB ordinary lines, 115200",
         [&] { return streamed(probe, ordinary.left(200 * 1024), 11520, ordinaryShownFor(200 * 1024)); }},
        {"1 MB random bytes, 921600",
         [&] { return streamed(probe, randomBytes(1 << 20), 92160, anyLog); }},
        {"200 KB line, 115200", [&] { return streamed(probe, line200k, 11520, holds(line200k)); }},
        {"200 KB line, 921600", [&] { return streamed(probe, line200k, 92160, holds(line200k)); }},
        {"200 KB line, at once", [&] { return streamed(probe, line200k, AtOnce, holds(line200k)); }},
        {"2 MB line, 115200", [&] { return streamed(probe, line2m, 11520, holds(line2m)); }},
        {"2 MB line, 921600", [&] { return streamed(probe, line2m, 92160, holds(line2m)); }},
        {"2 MB line, at once", [&] { return streamed(probe, line2m, AtOnce, holds(line2m)); }},
    };

    std::printf("%-30s %14s %14s %16s  %s\n", "case", "longest stall", "its CPU time", "CPU per KB", "outcome");
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (!wanted.isEmpty()
            && std::none_of(wanted.begin(), wanted.end(), [&name](const QString &w) { return name.contains(w); }))
            continue;
        const Figures f = c.run();
        const QString cpu = f.cpuMicrosPerKB < 0 ? QStringLiteral("-")
                                                 : QStringLiteral("%1 us").arg(f.cpuMicrosPerKB, 0, 'f', 0);
        std::printf("%-30s %11.1f ms %11.1f ms %16s  %s\n", c.name, f.stallMs, f.stallCpuMs, qPrintable(cpu),
                    qPrintable(f.outcome));
        std::fflush(stdout);
    }
    return 0;
}
