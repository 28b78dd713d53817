// Several boards at once through the real window of slots: 1, 2, 4 and 8
// slots, each with a passing board played on a pseudo-terminal of its own,
// all boards of a round running at the same moment. The boards are
// time-scaled: the pauses before the file names are 500 ms, not 5 s, and a
// board prints its next chunk 150 ms after one that asks nothing, so one
// board takes a few seconds rather than minutes; the station's own work per
// board is unchanged.
//
// Per slot count it prints the per-board median and worst reply overhead
// (above the 100 ms of silence that ends a chunk), the CPU time of the
// window's thread per board, the longest time that thread went without
// handling events (watched from a thread of its own) with that thread's own
// CPU time during it (the rest is waiting for a core), and boards per hour
// at this time scale; then the median's ratio to one slot's.
//
//   bench_slots [rounds] [slot counts...]   (default 3 rounds; 1 2 4 8)

#include "BenchFigures.h"
#include "PtyPair.h"
#include "ScriptedBoard.h"
#include "SlotsWindow.h"
#include "StationFonts.h"
#include "TForm_tavek.h"
#include "UiStallProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr double QuietMs = 100;
constexpr std::chrono::milliseconds ScaledPause{500};

struct Figures {
    int slotCount = 0;
    std::vector<double> replyMs;
    double cpuMsPerBoard = 0;
    double longestStallMs = 0;
    double stallCpuMs = 0; // the window thread's own CPU time during that stall
    double boardsPerHour = 0;
    int failed = 0;
};

QString wanOf(int board)
{
    return QStringLiteral("A4:5E:60:0D:%1:%2")
        .arg(board / 256, 2, 16, QLatin1Char('0'))
        .arg(board % 256, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString snOf(int board)
{
    return QStringLiteral("KV411A261216%1").arg(board, 7, 10, QLatin1Char('0'));
}

// Every slot's board at once, each a board of its own; the boards that did
// not pass.
int playRound(SlotsWindow &window, std::vector<std::unique_ptr<ScriptedBoard>> &boards, int round)
{
    const int slotCount = window.slotCount();
    for (int slot = 1; slot <= slotCount; ++slot) {
        const int board = round * slotCount + slot;
        TForm_tavek *view = window.view(slot);
        view->findChild<QLineEdit *>(QStringLiteral("Edit_WAN"))->setText(wanOf(board));
        view->findChild<QLineEdit *>(QStringLiteral("Edit_sn"))->setText(snOf(board));
        boards[size_t(slot - 1)]->setSession(passingBoardSession(wanOf(board).toStdString(), snOf(board).toStdString(),
                                                                 StationConfig().deviceCode.toStdString()));
    }
    QEventLoop settle; // the serial numbers settle and the runs are armed
    QTimer::singleShot(150, &settle, &QEventLoop::quit);
    settle.exec();
    int running = slotCount;
    QEventLoop allDone;
    std::vector<QMetaObject::Connection> connections;
    for (auto &board : boards) {
        connections.push_back(QObject::connect(board.get(), &ScriptedBoard::done, &allDone, [&] {
            if (--running == 0)
                allDone.quit();
        }));
        QMetaObject::invokeMethod(board.get(), &ScriptedBoard::play, Qt::QueuedConnection);
    }
    allDone.exec();
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    int failed = 0;
    for (int slot = 1; slot <= slotCount; ++slot) {
        const QString verdict = window.view(slot)->glance().verdict;
        const QString failure = boards[size_t(slot - 1)]->failure();
        if (verdict != QLatin1String("PASS") || !failure.isEmpty()) {
            ++failed;
            std::fprintf(stderr, "slot %d: %s %s\n", slot, qPrintable(verdict), qPrintable(failure));
        }
    }
    return failed;
}

Figures runSlots(int slotCount, int rounds, QThread &boardThread)
{
    std::vector<std::unique_ptr<PtyPair>> lines;
    std::vector<std::unique_ptr<ScriptedBoard>> boards;
    QList<StationConfig> configs;
    for (int slot = 0; slot < slotCount; ++slot) {
        lines.push_back(std::make_unique<PtyPair>());
        boards.push_back(std::make_unique<ScriptedBoard>(lines.back()->master(), QuietMs, 3000));
        boards.back()->moveToThread(&boardThread);
        StationConfig config;
        config.pause = ScaledPause;
        config.slotPort = lines.back()->slavePath();
        configs.append(config);
    }
    SlotsWindow window(configs);
    window.show();
    for (int slot = 1; slot <= slotCount; ++slot) {
        window.selectSlot(slot);
        window.view(slot)->findChild<QPushButton *>(QStringLiteral("BTN_OPENCOM"))->click();
    }

    Figures figures;
    figures.slotCount = slotCount;
    // One board per slot first, not counted: the window's first layouts and
    // paints are not the station's work per board.
    playRound(window, boards, 0);
    for (auto &board : boards)
        QMetaObject::invokeMethod(board.get(), [b = board.get()] { b->clearFigures(); }, Qt::BlockingQueuedConnection);
    UiStallProbe stalls;
    const double cpuAtStart = BenchFigures::threadCpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 1; round <= rounds; ++round)
        figures.failed += playRound(window, boards, round);
    const double seconds = elapsed.elapsed() / 1000.0;
    const int boardCount = rounds * slotCount;
    figures.cpuMsPerBoard = 1e3 * (BenchFigures::threadCpuSeconds() - cpuAtStart) / boardCount;
    figures.longestStallMs = stalls.longestMs();
    figures.stallCpuMs = stalls.longestCpuMs();
    figures.boardsPerHour = boardCount / seconds * 3600;
    for (auto &board : boards) {
        const std::vector<double> replies = board->allReplyMs();
        figures.replyMs.insert(figures.replyMs.end(), replies.begin(), replies.end());
        QMetaObject::invokeMethod(board.get(), [b = board.get()] { b->moveToThread(qApp->thread()); },
                                  Qt::BlockingQueuedConnection);
    }
    window.endSession();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::clamp(std::atoi(argv[i]), 1, 8));
    if (counts.empty())
        counts = {1, 2, 4, 8};

    QThread boardThread;
    boardThread.start();
    std::vector<Figures> all;
    for (int count : counts)
        all.push_back(runSlots(count, rounds, boardThread));
    boardThread.quit();
    boardThread.wait();

    std::printf("%d rounds per slot count, all boards of a round at once; time-scaled boards (pauses %lld ms)\n",
                rounds, static_cast<long long>(ScaledPause.count()));
    std::printf("slots  boards  failed  median ms  worst ms  CPU/board ms  longest stall ms (its CPU)  boards/hour\n");
    double oneSlotMedian = 0;
    for (const Figures &f : all) {
        const BenchFigures::Spread replies = BenchFigures::spreadOf(f.replyMs);
        if (f.slotCount == 1)
            oneSlotMedian = replies.median;
        std::printf("%5d  %6d  %6d  %9.2f  %8.2f  %12.1f  %16.1f (%5.1f)  %11.0f\n", f.slotCount, rounds * f.slotCount,
                    f.failed, replies.median, replies.worst, f.cpuMsPerBoard, f.longestStallMs, f.stallCpuMs,
                    f.boardsPerHour);
    }
    if (oneSlotMedian > 0) {
        for (const Figures &f : all)
            std::printf("median reply overhead at %d slots / 1 slot: %.2fx\n", f.slotCount,
                        BenchFigures::spreadOf(f.replyMs).median / oneSlotMedian);
    }
    return 0;
}
