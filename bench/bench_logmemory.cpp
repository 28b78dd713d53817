// Memory of a board left on the line: 1 GB of console output in one session
// through the engine and the real window, the port open and no run armed, so
// the log only grows. Half the output is ordinary console lines, half one
// line without a line end, in turns of 4 MB. Chunks of 2048 bytes go straight
// into the receive handler, 4 MB a second, the view taking them in frame by
// frame. Prints the resident memory of the idle window and after every
// eighth of the output, with each figure's ratio to the idle one.
//
//   bench_logmemory [MB]     (default 1024)

#include "BenchFigures.h"
#include "ConsoleShown.h"
#include "ConsoleStream.h"
#include "StationFonts.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int ChunkBytes = 2048;
constexpr qint64 TurnBytes = 4 << 20;
constexpr int PassMs = 10;
constexpr int ChunksPerPass = int(TurnBytes / ChunkBytes / (1000 / PassMs)); // 4 MB a second
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const qint64 total = qint64(argc > 1 ? std::max(8, std::atoi(argv[1])) : 1024) << 20;

    TForm_tavek window{StationConfig{}};
    window.show();
    window.withEngine([](StepEngine &engine) { engine.record().StepIndex = 0; }); // port open, no run armed: the log only grows
    const QByteArray turns[] = {consoleStream(TurnBytes), lineWithoutEnd(TurnBytes)};

    QEventLoop settle;
    QTimer::singleShot(500, &settle, &QEventLoop::quit);
    settle.exec();
    const long idleKiB = BenchFigures::residentKiB();
    std::printf("%-10s %14s %10s\n", "output MB", "resident KiB", "x idle");
    std::printf("%-10s %14ld %10.2f\n", "idle", idleKiB, 1.0);
    std::fflush(stdout);

    qint64 fed = 0;
    qint64 nextReport = total / 8;
    QTimer pace;
    pace.setInterval(PassMs);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        window.withEngine([&](StepEngine &engine) {
            for (int i = 0; i < ChunksPerPass; ++i) {
                const QByteArray &turn = turns[(fed / TurnBytes) % 2];
                engine.Comm1ReceiveData(turn.constData() + fed % TurnBytes, ChunkBytes);
                fed += ChunkBytes;
            }
        });
        if (fed < nextReport)
            return;
        nextReport += total / 8;
        const long kib = BenchFigures::residentKiB();
        std::printf("%-10lld %14ld %10.2f\n", static_cast<long long>(fed >> 20), kib, double(kib) / double(idleKiB));
        std::fflush(stdout);
        if (fed >= total)
            app.exit(0); // quit() would ask the window to close, and it asks the operator
    });
    pace.start();
    return app.exec();
}
