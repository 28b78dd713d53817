// The station side by side with what a line engineer would otherwise write:
// an Expect script and a Python script on pyserial (bench/peers/), each
// cutting the console by the station's rule (a chunk ends after 100 ms of
// silence or at 2048 bytes) and answering the prompt found in the chunk.
// A board thread plays the same passing board to each driver over a
// pseudo-terminal of its own, the drivers taking turns, and times every reply
// of the rows without a pause: from the last byte of the prompt written to
// the first byte of the reply read, less the 100 ms of silence. The pauses
// before the file names are left out for all drivers alike.
//
// Per driver it prints the median and worst reply overhead, the CPU time per
// board (the station: its UI thread while the board runs; a peer: its whole
// process, one per board, as such a script is run) and the peak resident
// memory, then the station's ratio to the best peer on each figure.
//
//   bench_peers [rounds]     (default 5; each round one board per driver)

#include "BenchFigures.h"
#include "BenchWindow.h"
#include "PtyPair.h"
#include "ScriptedBoard.h"
#include "StationFonts.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <memory>

#include <csignal>

namespace {

constexpr double QuietMs = 100;

struct DriverFigures {
    QString name;
    std::vector<double> replyMs;
    std::vector<double> cpuMs; // per board
    long peakKiB = 0;
};

// The station's dialogue as a peer takes it: prompt, reply and whether the
// reply waits for the pause, row by row, then the firmware's boot line, which
// ends the dialogue with no reply.
QStringList dialogueArguments(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    const ConsoleScript script = ConsoleScript::build();
    QStringList arguments;
    for (int row = 0; row < script.rowCount(); ++row) {
        std::string reply = script.ReplyList[row];
        if (row == ScriptRow::Setmac)
            reply = ConsoleText::setmacLine(wan, sn, deviceCode);
        else if (row == ScriptRow::FlashErase)
            reply = ConsoleText::FlashEraseCommand;
        const bool paused = row == ScriptRow::UbootFileName || row == ScriptRow::FirmwareFileName;
        arguments << QString::fromStdString(script.PromptList[row]) << QString::fromStdString(reply)
                  << QString::number(paused);
    }
    arguments << QString::fromStdString(ConsoleText::FirmwareBoot) << QString() << QStringLiteral("0");
    return arguments;
}

// One board per driver: its own line, played by the shared board thread.
class Lane {
public:
    Lane(const QString &name, QThread &boardThread)
        : board(pty.master(), QuietMs)
    {
        if (!pty.isValid())
            qFatal("no pseudo-terminal");
        figures.name = name;
        board.moveToThread(&boardThread);
    }
    virtual ~Lane() = default;

    // Plays one passing board to the driver; false when it did not pass.
    virtual bool runBoard(int index) = 0;

    PtyPair pty;
    ScriptedBoard board;
    DriverFigures figures;

protected:
    // As the station shows it once scanned.
    static QString wanOf(int index)
    {
        return QStringLiteral("A4:5E:60:0C:%1:%2")
            .arg(index / 256, 2, 16, QLatin1Char('0'))
            .arg(index % 256, 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    static QString snOf(int index) { return QStringLiteral("KV411A231107%1").arg(index, 7, 10, QLatin1Char('0')); }

    // Plays the session and returns once the board is done.
    bool play(const QString &wan, const QString &sn)
    {
        board.setSession(passingBoardSession(wan.toStdString(), sn.toStdString(),
                                             StationConfig().deviceCode.toStdString()));
        QEventLoop untilDone;
        QObject::connect(&board, &ScriptedBoard::done, &untilDone, &QEventLoop::quit);
        QMetaObject::invokeMethod(&board, &ScriptedBoard::play, Qt::QueuedConnection);
        untilDone.exec();
        if (!board.failure().isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(figures.name), qPrintable(board.failure()));
            return false;
        }
        return true;
    }
};

class StationLane : public Lane {
public:
    explicit StationLane(QThread &boardThread)
        : Lane(QStringLiteral("station"), boardThread)
        , station(pty.slavePath())
    {
    }

    bool runBoard(int index) override
    {
        station.scanIdentity(wanOf(index), snOf(index));
        QEventLoop untilArmed;
        QObject::connect(station.settleTimer(), &QTimer::timeout, &untilArmed, &QEventLoop::quit);
        untilArmed.exec();
        if (!station.record().RunStarting)
            qFatal("the station did not arm the run");
        const double cpuAtStart = station.cpuSeconds();
        const bool played = play(wanOf(index), snOf(index));
        figures.cpuMs.push_back(1e3 * (station.cpuSeconds() - cpuAtStart));
        figures.peakKiB = BenchFigures::peakResidentKiB(QCoreApplication::applicationPid());
        const QString verdict = station.control<QLabel>("Label_info")->text();
        if (played && verdict != QLatin1String("PASS"))
            std::fprintf(stderr, "station: verdict %s\n", qPrintable(verdict));
        return played && verdict == QLatin1String("PASS");
    }

    BenchWindow station;
};

class PeerLane : public Lane {
public:
    PeerLane(const QString &name, const QString &script, QThread &boardThread)
        : Lane(name, boardThread), m_script(script)
    {
    }

    bool runBoard(int index) override
    {
        QStringList arguments{pty.slavePath(), QStringLiteral("115200"), QStringLiteral("0")};
        arguments << dialogueArguments(wanOf(index).toStdString(), snOf(index).toStdString(),
                                       StationConfig().deviceCode.toStdString());
        const double childCpuAtStart = BenchFigures::cpuSeconds(RUSAGE_CHILDREN);
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(m_script, arguments);
        if (!peer.waitForReadyRead(10000) || !peer.readLine().startsWith("ready")) {
            std::fprintf(stderr, "%s: the script did not start\n", qPrintable(figures.name));
            return false;
        }
        const bool played = play(wanOf(index), snOf(index));
        figures.peakKiB = std::max(figures.peakKiB, BenchFigures::peakResidentKiB(peer.processId()));
        ::kill(pid_t(peer.processId()), SIGTERM);
        peer.waitForFinished();
        // The peer has been waited for, so its CPU time is counted now.
        figures.cpuMs.push_back(1e3 * (BenchFigures::cpuSeconds(RUSAGE_CHILDREN) - childCpuAtStart));
        return played;
    }

private:
    const QString m_script;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QThread boardThread;
    boardThread.start();
    std::vector<std::unique_ptr<Lane>> lanes;
    lanes.push_back(std::make_unique<StationLane>(boardThread));
    lanes.push_back(std::make_unique<PeerLane>(QStringLiteral("expect"), QStringLiteral(KV_PEERS_DIR "/peer.exp"),
                                               boardThread));
    lanes.push_back(std::make_unique<PeerLane>(QStringLiteral("python3 pyserial"),
                                               QStringLiteral(KV_PEERS_DIR "/peer.py"), boardThread));

    int status = 0;
    for (int round = 0; round < rounds && status == 0; ++round) {
        for (size_t turn = 0; turn < lanes.size() && status == 0; ++turn) {
            Lane &lane = *lanes[(size_t(round) + turn) % lanes.size()];
            if (!lane.runBoard(round))
                status = 1;
        }
    }
    for (auto &lane : lanes)
        QMetaObject::invokeMethod(&lane->board, [board = &lane->board] { board->moveToThread(qApp->thread()); },
                                  Qt::BlockingQueuedConnection);
    boardThread.quit();
    boardThread.wait();
    if (status != 0)
        return status;

    std::printf("%d boards per driver, taking turns; reply overhead above the %.0f ms of silence, in ms\n", rounds,
                QuietMs);
    std::printf("%-18s %8s %8s %8s %12s %14s\n", "driver", "replies", "median", "worst", "CPU/board ms",
                "peak RSS KiB");
    struct Row {
        BenchFigures::Spread reply, cpu;
        double kib;
    };
    std::vector<Row> rows;
    for (const auto &lane : lanes) {
        const std::vector<double> replies = lane->board.allReplyMs();
        const Row row{BenchFigures::spreadOf(replies), BenchFigures::spreadOf(lane->figures.cpuMs),
                      double(lane->figures.peakKiB)};
        rows.push_back(row);
        std::printf("%-18s %8zu %8.2f %8.2f %12.1f %14ld\n", qPrintable(lane->figures.name), replies.size(),
                    row.reply.median, row.reply.worst, row.cpu.median, lane->figures.peakKiB);
    }
    // The best peer on each figure: the least of the peers' values.
    const auto ratio = [&rows](auto figure) {
        double best = figure(rows[1]);
        for (size_t i = 2; i < rows.size(); ++i)
            best = std::min(best, figure(rows[i]));
        return figure(rows[0]) / best;
    };
    std::printf("station / best peer: median %.2fx, worst %.2fx, CPU per board %.2fx, peak RSS %.2fx\n",
                ratio([](const Row &r) { return r.reply.median; }), ratio([](const Row &r) { return r.reply.worst; }),
                ratio([](const Row &r) { return r.cpu.median; }), ratio([](const Row &r) { return r.kib; }));
    return 0;
}
