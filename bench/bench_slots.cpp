// Several boards at once through the real window of slots: 1, 2, 4 and 8
// slots, each with a passing board played on a pseudo-terminal of its own by
// a thread of its own, as every real board is a machine of its own. The
// boards are time-scaled: the pauses before the file names are 500 ms, not
// 5 s, and a board prints its next chunk 150 ms after one that asks nothing,
// so one board takes a few seconds rather than minutes; the station's own
// work per board is unchanged.
//
// Operators power boards by hand, seconds apart, so each board's prompts
// fall due at moments of their own. By default the boards of a round start
// 37 ms apart, which spreads them over the boards' rhythm of 100 and 150 ms.
// With --lockstep they all start at the same moment and, running the same
// script, every slot's prompt falls due within the same millisecond: the
// worst case, where the replies queue on the window's one thread.
//
// Per slot count it prints the per-board median and worst reply overhead
// (above the 100 ms of silence that ends a chunk), the CPU time of the
// window's thread per board, and boards per hour at this time scale; then
// the longest time that thread went without handling events (watched from a
// thread of its own) with that thread's own CPU time during it (the rest is
// waiting for a core), and the median's ratio to one slot's. The watcher
// wakes the window's thread every millisecond, which changes its reply
// times, so it watches one more round of its own after the timed ones.
//
//   bench_slots [--lockstep] [rounds] [slot counts...]   (default 3 rounds; 1 2 4 8)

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
constexpr int StaggerMs = 37;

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

bool allPassed(SlotsWindow &window)
{
    for (int slot = 1; slot <= window.slotCount(); ++slot) {
        if (window.view(slot)->glance().verdict != QLatin1String("PASS"))
            return false;
    }
    return true;
}

// Every slot's board, each a board of its own, the n-th started n stagger
// steps after the first; the boards that did not pass.
int playRound(SlotsWindow &window, std::vector<std::unique_ptr<ScriptedBoard>> &boards, int round, int staggerMs)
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
    for (size_t index = 0; index < boards.size(); ++index) {
        ScriptedBoard *board = boards[index].get();
        connections.push_back(QObject::connect(board, &ScriptedBoard::done, &allDone, [&] {
            if (--running == 0)
                allDone.quit();
        }));
        // On the board's own thread, after its share of the stagger.
        QMetaObject::invokeMethod(board, [board, delay = int(index) * staggerMs] {
            QTimer::singleShot(delay, Qt::PreciseTimer, board, &ScriptedBoard::play);
        }, Qt::QueuedConnection);
    }
    allDone.exec();
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    // A board is done 150 ms after its last chunk, the station's verdict comes
    // 100 ms after it: a busy machine may take longer than the difference.
    QElapsedTimer verdicts;
    verdicts.start();
    while (!allPassed(window) && verdicts.elapsed() < 2000) {
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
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

Figures runSlots(int slotCount, int rounds, int staggerMs)
{
    std::vector<std::unique_ptr<PtyPair>> lines;
    std::vector<std::unique_ptr<QThread>> boardThreads;
    std::vector<std::unique_ptr<ScriptedBoard>> boards;
    QList<StationConfig> configs;
    for (int slot = 0; slot < slotCount; ++slot) {
        lines.push_back(std::make_unique<PtyPair>());
        boards.push_back(std::make_unique<ScriptedBoard>(lines.back()->master(), QuietMs, 3000));
        boardThreads.push_back(std::make_unique<QThread>());
        boards.back()->moveToThread(boardThreads.back().get());
        boardThreads.back()->start();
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
    playRound(window, boards, 0, staggerMs);
    for (auto &board : boards)
        QMetaObject::invokeMethod(board.get(), [b = board.get()] { b->clearFigures(); }, Qt::BlockingQueuedConnection);
    const double cpuAtStart = BenchFigures::threadCpuSeconds();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int round = 1; round <= rounds; ++round)
        figures.failed += playRound(window, boards, round, staggerMs);
    const double seconds = elapsed.elapsed() / 1000.0;
    const int boardCount = rounds * slotCount;
    figures.cpuMsPerBoard = 1e3 * (BenchFigures::threadCpuSeconds() - cpuAtStart) / boardCount;
    figures.boardsPerHour = boardCount / seconds * 3600;
    for (auto &board : boards) {
        const std::vector<double> replies = board->allReplyMs();
        figures.replyMs.insert(figures.replyMs.end(), replies.begin(), replies.end());
    }
    {
        UiStallProbe stalls;
        figures.failed += playRound(window, boards, rounds + 1, staggerMs);
        figures.longestStallMs = stalls.longestMs();
        figures.stallCpuMs = stalls.longestCpuMs();
    }
    for (auto &board : boards) {
        QMetaObject::invokeMethod(board.get(), [b = board.get()] { b->moveToThread(qApp->thread()); },
                                  Qt::BlockingQueuedConnection);
    }
    for (auto &thread : boardThreads) {
        thread->quit();
        thread->wait();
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
    QStringList args = app.arguments().mid(1);
    const bool lockstep = args.removeAll(QStringLiteral("--lockstep")) > 0;
    const int staggerMs = lockstep ? 0 : StaggerMs;
    const int rounds = !args.isEmpty() ? std::max(1, args.takeFirst().toInt()) : 3;
    std::vector<int> counts;
    for (const QString &count : args)
        counts.push_back(std::clamp(count.toInt(), 1, 8));
    if (counts.empty())
        counts = {1, 2, 4, 8};

    std::vector<Figures> all;
    for (int count : counts)
        all.push_back(runSlots(count, rounds, staggerMs));

    if (lockstep)
        std::printf("%d rounds per slot count and one watched for stalls, all boards of a round started at the same "
                    "moment",
                    rounds);
    else
        std::printf("%d rounds per slot count and one watched for stalls, the boards of a round started %d ms apart",
                    rounds, staggerMs);
    std::printf("; time-scaled boards (pauses %lld ms)\n", static_cast<long long>(ScaledPause.count()));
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
