// Throughput of the station with the port open and no run armed: a board
// streams console output over a pseudo-terminal for 30 s at the pace of
// 921600 baud (92160 bytes/s) and again at ten times that. Prints whether the
// station kept up (the board never had to wait, the log holds every byte) and
// the station's CPU share: the whole process's CPU time less the board
// thread's, over the time from the first byte to the log holding the last.
// Each pace is run several times, and the least, median and most of the
// station's CPU share are printed at the end.
//
//   bench_throughput [seconds [runs [bytes/s ...]]]   (default: 3 runs of 30 s at 92160 and 921600)

#include "BenchFigures.h"
#include "BenchWindow.h"
#include "ConsoleShown.h"
#include "ConsoleStream.h"
#include "PacedBoard.h"
#include "PtyPair.h"
#include "StationFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

struct PaceFigures {
    double seconds = 0;        // first byte written to the log holding the last
    double lagMs = 0;          // last byte written to the log holding it
    qint64 maxBacklog = 0;
    bool logComplete = false;
    double stationCpuShare = 0; // of one core
    double uiThreadCpuShare = 0;
};

PaceFigures streamAt(double bytesPerSecond, int seconds)
{
    PtyPair pty;
    if (!pty.isValid())
        qFatal("no pseudo-terminal");
    BenchWindow station(pty.slavePath());
    QTextDocument *log = station.log()->document();

    const QByteArray text = consoleStream(qint64(bytesPerSecond * seconds));
    const QString shown = shownAsLog(text);

    QThread boardThread;
    PacedBoard board(pty.master(), text, bytesPerSecond);
    board.moveToThread(&boardThread);
    boardThread.start();

    QEventLoop untilLogged;
    QElapsedTimer wall, sinceLastByte;
    QTimer watchLog;
    watchLog.setInterval(5);
    QObject::connect(&board, &PacedBoard::finished, &watchLog, [&] {
        sinceLastByte.start();
        watchLog.start();
    });
    QObject::connect(&watchLog, &QTimer::timeout, [&] {
        if (log->characterCount() - 1 >= shown.size() || sinceLastByte.elapsed() > 60000)
            untilLogged.quit();
    });

    const double processCpuAtStart = BenchFigures::processCpuSeconds();
    const double uiCpuAtStart = BenchFigures::threadCpuSeconds();
    wall.start();
    QMetaObject::invokeMethod(&board, &PacedBoard::start, Qt::QueuedConnection);
    untilLogged.exec();
    const double elapsed = wall.nsecsElapsed() * 1e-9;
    const double processCpu = BenchFigures::processCpuSeconds() - processCpuAtStart;
    const double uiCpu = BenchFigures::threadCpuSeconds() - uiCpuAtStart;

    boardThread.quit();
    boardThread.wait();

    PaceFigures figures;
    figures.seconds = elapsed;
    figures.lagMs = sinceLastByte.nsecsElapsed() * 1e-6;
    figures.maxBacklog = board.maxBacklog();
    figures.logComplete = station.log()->toPlainText() == shown;
    figures.stationCpuShare = (processCpu - board.cpuSeconds()) / elapsed;
    figures.uiThreadCpuShare = uiCpu / elapsed;
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> paces;
    for (int i = 3; i < argc; ++i)
        paces.push_back(std::atof(argv[i]));
    if (paces.empty())
        paces = {92160.0, 921600.0};

    std::printf("%-10s %8s %9s %12s %10s %12s %10s\n", "bytes/s", "seconds", "lag ms", "max backlog", "log whole",
                "station CPU", "UI thread");
    std::vector<std::pair<double, BenchFigures::Spread>> summary;
    for (const double bytesPerSecond : paces) {
        std::vector<double> stationShares;
        for (int run = 0; run < runs; ++run) {
            const PaceFigures f = streamAt(bytesPerSecond, seconds);
            std::printf("%-10.0f %8.1f %9.1f %12lld %10s %11.1f%% %9.1f%%\n", bytesPerSecond, f.seconds, f.lagMs,
                        static_cast<long long>(f.maxBacklog), f.logComplete ? "yes" : "NO", 100 * f.stationCpuShare,
                        100 * f.uiThreadCpuShare);
            std::fflush(stdout);
            stationShares.push_back(f.stationCpuShare);
        }
        summary.emplace_back(bytesPerSecond, BenchFigures::spreadOf(stationShares));
    }
    // CPU time measured on a virtual machine also counts time its host takes
    // away while the thread runs, which only ever adds: the least of the runs
    // comes nearest the station's own share.
    std::printf("\nstation CPU over %d runs: least, median, most\n", runs);
    for (const auto &[bytesPerSecond, spread] : summary)
        std::printf("%-10.0f %6.1f%% %6.1f%% %6.1f%%\n", bytesPerSecond, 100 * spread.least, 100 * spread.median,
                    100 * spread.worst);
    return 0;
}

