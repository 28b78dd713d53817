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
#include "ConsoleStream.h"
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

// The board's end of the line, in a thread of its own: writes the console
// text at a fixed byte rate in the small bursts a USB serial adapter hands
// over, and reads and drops whatever the station types back.
class PacedBoard : public QObject {
    Q_OBJECT
public:
    PacedBoard(int master, const QByteArray &text, double bytesPerSecond)
        : m_master(master), m_text(text), m_bytesPerSecond(bytesPerSecond)
    {
    }

    // The bytes the board wanted out but the line did not take, at worst.
    qint64 maxBacklog() const { return m_maxBacklog; }
    double cpuSeconds() const { return m_cpuSeconds; }

public slots:
    void start()
    {
        m_cpuAtStart = BenchFigures::threadCpuSeconds();
        m_replies = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_replies, &QSocketNotifier::activated, this, [this] {
            char sink[4096];
            while (::read(m_master, sink, sizeof sink) > 0) {
            }
        });
        m_pace = new QTimer(this);
        m_pace->setTimerType(Qt::PreciseTimer);
        m_pace->setInterval(2);
        connect(m_pace, &QTimer::timeout, this, &PacedBoard::writeDue);
        m_clock.start();
        m_pace->start();
    }

signals:
    void finished();

private:
    void writeDue()
    {
        const qint64 due = std::min<qint64>(m_text.size(), qint64(m_clock.nsecsElapsed() * 1e-9 * m_bytesPerSecond));
        while (m_written < due) {
            const ssize_t n = ::write(m_master, m_text.constData() + m_written, size_t(due - m_written));
            if (n <= 0)
                break;
            m_written += n;
        }
        m_maxBacklog = std::max(m_maxBacklog, due - m_written);
        if (m_written < m_text.size())
            return;
        m_pace->stop();
        m_cpuSeconds = BenchFigures::threadCpuSeconds() - m_cpuAtStart;
        emit finished();
    }

    const int m_master;
    const QByteArray m_text;
    const double m_bytesPerSecond;
    QElapsedTimer m_clock;
    QTimer *m_pace = nullptr;
    QSocketNotifier *m_replies = nullptr;
    qint64 m_written = 0;
    qint64 m_maxBacklog = 0;
    double m_cpuAtStart = 0;
    double m_cpuSeconds = 0;
};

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
    const QString shown = shownInLog(text);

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

#include "bench_throughput.moc"
