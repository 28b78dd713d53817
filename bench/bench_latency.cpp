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
#include "BoardSession.h"
#include "PtyPair.h"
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
constexpr int BetweenChunksMs = 150;
constexpr int ReplyTimeoutMs = 5000;

QString visible(const std::string &bytes)
{
    return QString::fromStdString(bytes).replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// A reply's script row by its first word: the setmac line differs per board.
QString rowName(const std::string &reply)
{
    return visible(reply.substr(0, reply.find(' ')));
}

// The board's end of the line, in a thread of its own. It prints a session
// chunk by chunk: after a chunk that asks nothing it keeps quiet for longer
// than the link's silence, after a prompt it waits for the reply and prints
// on as soon as the reply is complete.
class ScriptedBoard : public QObject {
    Q_OBJECT
public:
    // floorMs is taken off every reply time.
    ScriptedBoard(int master, double floorMs)
        : m_master(master), m_floorMs(floorMs)
    {
    }

    // Set while the board is idle, before play().
    void setSession(std::vector<Exchange> session) { m_session = std::move(session); }

    // Reply times above the floor, in ms, by row; the paused rows left out.
    const std::map<QString, std::vector<double>> &replyMs() const { return m_replyMs; }
    QString failure() const { return m_failure; }

public slots:
    void play()
    {
        if (!m_replies) {
            m_replies = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
            connect(m_replies, &QSocketNotifier::activated, this, &ScriptedBoard::readReplies);
            m_next = new QTimer(this);
            m_next->setSingleShot(true);
            m_next->setTimerType(Qt::PreciseTimer);
            connect(m_next, &QTimer::timeout, this, [this] {
                if (m_waiting)
                    fail(QStringLiteral("no reply to chunk %1").arg(m_index));
                else
                    printNext();
            });
            m_clock.start();
        }
        m_index = 0;
        printNext();
    }

signals:
    void done();

private:
    void printNext()
    {
        if (m_index == m_session.size()) {
            emit done();
            return;
        }
        const Exchange &exchange = m_session[m_index];
        if (::write(m_master, exchange.chunk.data(), exchange.chunk.size()) != ssize_t(exchange.chunk.size()))
            return fail(QStringLiteral("the line took only part of chunk %1").arg(m_index));
        m_promptEnd = m_clock.nsecsElapsed();
        m_received.clear();
        if (exchange.reply.empty()) {
            ++m_index;
            m_next->start(BetweenChunksMs);
        } else {
            m_waiting = true;
            m_next->start(ReplyTimeoutMs);
        }
    }

    void readReplies()
    {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0) {
            if (m_received.empty())
                m_replyStart = m_clock.nsecsElapsed();
            m_received.append(buffer, size_t(n));
        }
        if (!m_waiting)
            return fail(QStringLiteral("unasked reply \"%1\"").arg(visible(m_received)));
        const Exchange &exchange = m_session[m_index];
        if (m_received.size() < exchange.reply.size())
            return;
        if (m_received != exchange.reply)
            return fail(QStringLiteral("chunk %1 answered \"%2\"").arg(m_index).arg(visible(m_received)));
        if (!exchange.paused)
            m_replyMs[rowName(exchange.reply)].push_back((m_replyStart - m_promptEnd) * 1e-6 - m_floorMs);
        m_waiting = false;
        ++m_index;
        m_next->stop();
        printNext();
    }

    void fail(const QString &why)
    {
        m_failure = why;
        m_waiting = false;
        m_next->stop();
        m_index = m_session.size();
        emit done();
    }

    const int m_master;
    const double m_floorMs;
    QSocketNotifier *m_replies = nullptr;
    QTimer *m_next = nullptr;
    QElapsedTimer m_clock;
    std::vector<Exchange> m_session;
    size_t m_index = 0;
    bool m_waiting = false; // for the reply to m_session[m_index]
    std::string m_received;
    qint64 m_promptEnd = 0;
    qint64 m_replyStart = 0;
    std::map<QString, std::vector<double>> m_replyMs;
    QString m_failure;
};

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

std::vector<double> allOf(const std::map<QString, std::vector<double>> &byRow)
{
    std::vector<double> all;
    for (const auto &row : byRow)
        all.insert(all.end(), row.second.begin(), row.second.end());
    return all;
}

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
    return allOf(board.replyMs());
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
        if (!station.window.engine().record().RunStarting)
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
    printRow(QStringLiteral("all rows without a pause"), allOf(board.replyMs()));
    printRow(QStringLiteral("bare line, echoed at once"), lineMs);
    return 0;
}

#include "bench_latency.moc"
