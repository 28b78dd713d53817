// Reply latency over a real pseudo-terminal: a board thread plays whole
// passing boards through the real window and serial link and times every
// reply of the rows without a pause, from the last byte of the prompt the
// board wrote to the first byte of the reply it read back. The floor is the
// 100 ms of silence that ends a chunk; the figure printed is the station's
// share above it, median and worst, per script row and over the run.
// For comparison it first times the bare line: the same prompts echoed at
// once by a thread on the station's end of a second pseudo-terminal.
//
//   bench_latency [boards]     (default 5)

#include "BenchFigures.h"
#include "BenchWindow.h"
#include "PtyPair.h"
#include "ScriptedBoard.h"
#include "StationFonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <map>

namespace {

constexpr double QuietMs = 100; // the silence that ends a chunk

// The station's end of a line that only echoes, at once, what it reads.
class EchoingEnd : public QObject {
    Q_OBJECT
public:
    explicit EchoingEnd(int slave)
        : m_slave(slave)
    {
    }

public slots:
    void start()
    {
        auto *readable = new QSocketNotifier(m_slave, QSocketNotifier::Read, this);
        connect(readable, &QSocketNotifier::activated, this, [this] {
            char buffer[512];
            const ssize_t n = ::read(m_slave, buffer, sizeof buffer);
            if (n > 0 && ::write(m_slave, buffer, size_t(n)) != n)
                qWarning("the echo lost bytes");
        });
    }

private:
    const int m_slave;
};

void printRow(const QString &name, const std::vector<double> &ms)
{
    const BenchFigures::Spread spread = BenchFigures::spreadOf(ms);
    std::printf("%-26s %8zu %8.2f %8.2f\n", qPrintable(name), ms.size(), spread.median, spread.worst);
}

// Round trips of the session's prompts over a bare pseudo-terminal.
std::vector<double> bareLineMs(const std::vector<Exchange> &session)
{
    PtyPair line;
    std::vector<Exchange> echoes;
    for (const Exchange &exchange : session) {
        if (!exchange.reply.empty())
            echoes.push_back({exchange.chunk, exchange.chunk, false});
    }
    QThread boardThread, echoThread;
    ScriptedBoard board(line.master(), 0);
    EchoingEnd echo(line.slave());
    board.setSession(echoes);
    board.moveToThread(&boardThread);
    echo.moveToThread(&echoThread);
    boardThread.start();
    echoThread.start();
    QEventLoop untilDone;
    QObject::connect(&board, &ScriptedBoard::done, &untilDone, &QEventLoop::quit);
    QMetaObject::invokeMethod(&echo, &EchoingEnd::start, Qt::QueuedConnection);
    QMetaObject::invokeMethod(&board, &ScriptedBoard::play, Qt::QueuedConnection);
    untilDone.exec();
    for (QThread *thread : {&boardThread, &echoThread}) {
        thread->quit();
        thread->wait();
    }
    if (!board.failure().isEmpty())
        qFatal("bare line: %s", qPrintable(board.failure()));
    return board.allReplyMs();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    const int boards = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const StationConfig defaults;
    const auto sessionOf = [&](const QLineEdit *wan, const QLineEdit *sn) {
        return passingBoardSession(wan->text().toStdString(), sn->text().toStdString(),
                                   defaults.deviceCode.toStdString());
    };

    PtyPair pty;
    if (!pty.isValid())
        qFatal("no pseudo-terminal");
    BenchWindow station(pty.slavePath());
    auto *wan = station.control<QLineEdit>("Edit_WAN");
    auto *sn = station.control<QLineEdit>("Edit_sn");

    const std::vector<double> lineMs = bareLineMs(sessionOf(wan, sn));

    QThread boardThread;
    ScriptedBoard board(pty.master(), QuietMs);
    board.moveToThread(&boardThread);
    boardThread.start();

    int played = 0;
    const auto scanNext = [&] {
        station.scanIdentity(QStringLiteral("A45E600C%1").arg(played, 4, 16, QLatin1Char('0')).toUpper(),
                             QStringLiteral("KV411A231107%1").arg(played, 7, 10, QLatin1Char('0')));
    };
    // Connected after the window's own handler: the run is armed by now.
    QObject::connect(station.settleTimer(), &QTimer::timeout, &app, [&] {
        if (!station.record().RunStarting)
            return;
        board.setSession(sessionOf(wan, sn));
        QMetaObject::invokeMethod(&board, &ScriptedBoard::play, Qt::QueuedConnection);
    });
    QObject::connect(&board, &ScriptedBoard::done, &app, [&] {
        const QString verdict = station.control<QLabel>("Label_info")->text();
        if (!board.failure().isEmpty() || verdict != QLatin1String("PASS")) {
            std::fprintf(stderr, "board %d: %s (verdict %s)\n", played + 1, qPrintable(board.failure()),
                         qPrintable(verdict));
            app.exit(1);
            return;
        }
        if (++played == boards)
            app.exit(0); // quit() would ask the window to close, and it asks the operator
        else
            scanNext();
    });
    scanNext();
    const int status = app.exec();
    boardThread.quit();
    boardThread.wait();
    if (status != 0)
        return status;

    std::printf("%d boards; reply time above the %.0f ms of silence that ends a chunk, in ms\n", boards, QuietMs);
    std::printf("%-26s %8s %8s %8s\n", "reply", "replies", "median", "worst");
    for (const auto &[row, ms] : board.replyMs())
        printRow(row, ms);
    printRow(QStringLiteral("all rows without a pause"), board.allReplyMs());
    printRow(QStringLiteral("bare line, echoed at once"), lineMs);
    return 0;
}

#include "bench_latency.moc"
