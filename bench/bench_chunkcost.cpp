// Cost of console output (intake, engine and log view, its layout and
// painting included) as the console log grows. With a log of 0, 1, 10 and
// 50 MB, 2048-byte chunks go straight into the receive handler at the pace of
// 921600 baud (one every 22 ms) for a few seconds; prints the CPU time per
// chunk (the window's thread and the console's), its share of one core, and
// each figure's ratio to the empty log's.
//
//   bench_chunkcost [seconds per log size]   (default 5)

#include "BenchFigures.h"
#include "ConsoleStream.h"
#include "StationFonts.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int ChunkBytes = 2048;
constexpr int ChunkIntervalMs = 22; // 2048 bytes at 92160 bytes/s

struct PacedFigures {
    double microsPerChunk = 0;
    double cpuShare = 0;
};

// One chunk straight into the receive handler.
void feed(TForm_tavek &window, const char *bytes, qsizetype length)
{
    window.withEngine([&](StepEngine &engine) { engine.Comm1ReceiveData(bytes, uint16_t(length)); });
}

// Feeds `text` chunk by chunk at the pace, and waits one more interval so
// that the view takes in the last of it.
PacedFigures feedAtPace(TForm_tavek &window, const QByteArray &text)
{
    qsizetype fed = 0;
    QEventLoop done;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(ChunkIntervalMs);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        if (fed >= text.size()) {
            done.quit();
            return;
        }
        const qsizetype n = std::min<qsizetype>(ChunkBytes, text.size() - fed);
        feed(window, text.constData() + fed, n);
        fed += n;
    });
    const double cpuAtStart = BenchFigures::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pace.start();
    done.exec();
    const double cpu = BenchFigures::processCpuSeconds() - cpuAtStart;
    PacedFigures figures;
    figures.microsPerChunk = 1e6 * cpu / double((text.size() + ChunkBytes - 1) / ChunkBytes);
    figures.cpuShare = cpu / (wall.nsecsElapsed() * 1e-9);
    return figures;
}

// Grows the log to `bytes` as fast as the handler takes it.
void fillLog(TForm_tavek &window, qint64 bytes)
{
    const QByteArray text = consoleStream(bytes);
    for (qsizetype at = 0; at < text.size(); at += ChunkBytes)
        feed(window, text.constData() + at, std::min<qsizetype>(ChunkBytes, text.size() - at));
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(); }); // the view takes it in
    QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TForm_tavek window{StationConfig{}};
    window.show();
    window.withEngine([](StepEngine &engine) { engine.record().StepIndex = 0; }); // port open, no run armed: the log only grows

    const QByteArray paced = consoleStream(qint64(seconds) * 1000 / ChunkIntervalMs * ChunkBytes);
    qint64 logBytes = 0;
    PacedFigures empty;
    std::printf("%-8s %14s %12s %8s\n", "log MB", "CPU us/chunk", "CPU share", "x empty");
    for (const int megabytes : {0, 1, 10, 50}) {
        if (logBytes < qint64(megabytes) << 20) {
            fillLog(window, (qint64(megabytes) << 20) - logBytes);
            logBytes = qint64(megabytes) << 20;
        }
        const PacedFigures figures = feedAtPace(window, paced);
        logBytes += paced.size();
        if (megabytes == 0)
            empty = figures;
        std::printf("%-8d %14.1f %11.2f%% %8.2f\n", megabytes, figures.microsPerChunk, 100 * figures.cpuShare,
                    figures.microsPerChunk / empty.microsPerChunk);
        std::fflush(stdout);
    }
    return 0;
}
