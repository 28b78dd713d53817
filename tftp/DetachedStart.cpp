/*
 * Starts a program detached from the caller by a double fork. The caller forks a go-between, and
 * the go-between opens a session of its own, then forks and execs the server with its input and
 * output on /dev/null. The go-between watches the server for the watch time, writes one Report to
 * a pipe and exits, leaving the server to init. DetachedStart holds the read end of that pipe
 * under a QSocketNotifier; readReport turns the report into running() or failed() and then deletes
 * the object. If the caller's own pipe or fork fails, failed() comes from a zero-time timer
 * instead, so signals connected after start() returns still see it.
 */
#include "DetachedStart.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

// What the go-between writes back: one of these, then it ends.
struct Report {
    // Both ends run the same binary, so the struct is written and read raw. It is far smaller than
    // PIPE_BUF, so one write of it to the pipe is atomic.
    enum Kind : int { Running, ExecFailed, Exited, Signalled, StartFailed } kind;
    // Running carries 0.
    int value; // errno, exit status or signal number
};

// The write's result is ignored because the go-between exits right after it. If the write fails or
// falls short, readReport sees a short read or end of file and reports StartFailed with EIO.
void writeReport(int fd, Report::Kind kind, int value)
{
    const Report report{kind, value};
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &report, sizeof report);
}

// Runs in the go-between, a forked copy of a threaded process: only calls
// that are safe after fork.
[[noreturn]] void watchServer(const char *path, char *const argv[], int report, long watchMs)
{
    ::setsid();
    int execPipe[2];
    // O_CLOEXEC makes a successful execv close the server's write end. The go-between's read then
    // sees end of file once its own copy is closed, while a failed exec sends errno down the pipe.
    if (::pipe2(execPipe, O_CLOEXEC) != 0) {
        writeReport(report, Report::StartFailed, errno);
        ::_exit(0);
    }
    // A failed pipe2 or fork is reported as StartFailed with its errno.
    const pid_t server = ::fork();
    if (server < 0) {
        writeReport(report, Report::StartFailed, errno);
        ::_exit(0);
    }
    if (server == 0) {
        // If /dev/null cannot be opened, the server keeps the go-between's descriptors.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv(path, argv);
        // errno is saved before write can change it.
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(execPipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(execPipe[1]);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(execPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    // Only a whole int counts as an exec failure; end of file means the exec succeeded.
    if (got == sizeof execError) {
        ::waitpid(server, nullptr, 0);
        writeReport(report, Report::ExecFailed, execError);
        ::_exit(0);
    }
    // Exec'd: give it a moment to fail on its own, such as a port it
    // cannot bind.
    const timespec step{0, 10 * 1000 * 1000};
    // The server is polled every 10 ms, so a watch of 500 gives at most 50 checks. waited counts
    // steps, not clock time.
    for (long waited = 0; waited < watchMs; waited += 10) {
        int status = 0;
        if (::waitpid(server, &status, WNOHANG) == server) {
            // Without WUNTRACED a reaped status is either an exit or a signal.
            if (WIFSIGNALED(status))
                writeReport(report, Report::Signalled, WTERMSIG(status));
            else
                writeReport(report, Report::Exited, WEXITSTATUS(status));
            ::_exit(0);
        }
        ::nanosleep(&step, nullptr);
    }
    writeReport(report, Report::Running, 0);
    ::_exit(0); // the server is left to init
}

QString reasonFor(const Report &report)
{
    switch (report.kind) {
    case Report::ExecFailed:
    case Report::StartFailed:
        // The value holds an errno, so strerror gives the system's wording.
        return QString::fromLocal8Bit(std::strerror(report.value));
    case Report::Exited:
        return QStringLiteral("it exited at once with status %1").arg(report.value);
    case Report::Signalled:
        return QStringLiteral("it was ended at once by signal %1 (%2)")
            .arg(report.value)
            .arg(QString::fromLocal8Bit(::strsignal(report.value)));
    case Report::Running:
        break;
    }
    return {};
}

// The exit status is passed only for Exited and -1 otherwise; execError is passed only for
// ExecFailed and 0 otherwise. A failed exec with ENOENT gives failed(strerror text, -1, ENOENT),
// and an exit with 67 gives failed("it exited at once with status 67", 67, 0).
void emitFailure(DetachedStart *start, const Report &report)
{
    emit start->failed(reasonFor(report), report.kind == Report::Exited ? report.value : -1,
                       report.kind == Report::ExecFailed ? report.value : 0);
}

} // namespace

DetachedStart *DetachedStart::start(const QString &executable, const QStringList &arguments,
                                    std::chrono::milliseconds watch, QObject *parent)
{
    // Everything the forked processes need is made before the fork.
    const QByteArray path = QFile::encodeName(executable);
    // argv[0] is the resolved path itself. The argument vector is built before the fork so that
    // the forked processes need no allocation.
    std::vector<QByteArray> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    // Pointers are taken only after words is complete, because growing words later could move the
    // byte arrays they point into.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int report[2] = {-1, -1};
    pid_t watcher = -1;
    int startError = 0;
    // O_CLOEXEC keeps the report's write end out of the exec'd server; otherwise, if the
    // go-between died without reporting, the reader would never see end of file.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        startError = errno;
    } else {
        watcher = ::fork();
        if (watcher == 0) {
            ::close(report[0]);
            // watchServer never returns.
            watchServer(path.constData(), argv.data(), report[1], long(watch.count()));
        }
        if (watcher < 0)
            startError = errno;
        ::close(report[1]);
    }

    // The caller closes its write end so that the go-between holds the only one. On failure the
    // object gets -1 and therefore no notifier.
    auto *started = new DetachedStart(watcher, watcher < 0 ? -1 : report[0], parent);
    if (watcher < 0) {
        // report[0] is still -1 when pipe2 itself failed.
        if (report[0] >= 0)
            ::close(report[0]);
        const Report failure{Report::StartFailed, startError};
        // started is the timer's context, so the lambda is dropped if the object is deleted first.
        QTimer::singleShot(0, started, [started, failure] {
            emitFailure(started, failure);
            started->deleteLater();
        });
    }
    return started;
}

DetachedStart::DetachedStart(pid_t watcher, int report, QObject *parent)
    : QObject(parent)
    , m_watcher(watcher)
    , m_report(report)
{
    if (m_report < 0)
        return;
    // The notifier is made only when there is a pipe to watch.
    m_notifier = std::make_unique<QSocketNotifier>(m_report, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DetachedStart::readReport);
}

DetachedStart::~DetachedStart()
{
    // The notifier goes before its descriptor is closed.
    m_notifier.reset();
    if (m_report >= 0)
        ::close(m_report);
    // It ends right after reporting; one that has not reported yet is not
    // waited for.
    if (m_watcher > 0)
        ::waitpid(m_watcher, nullptr, m_reported ? 0 : WNOHANG);
}

void DetachedStart::readReport()
{
    // A pipe at end of file stays readable, so the notifier is disabled at once to stop a second
    // activation before deleteLater runs.
    m_notifier->setEnabled(false);
    m_reported = true;
    Report report{Report::StartFailed, EIO};
    const ssize_t got = ::read(m_report, &report, sizeof report);
    // A read of 0, meaning the go-between ended without writing, becomes StartFailed with EIO; a
    // failed read passes on its errno.
    if (got != sizeof report)
        report = Report{Report::StartFailed, got < 0 ? errno : EIO};
    if (report.kind == Report::Running)
        emit running();
    else
        emitFailure(this, report);
    // Because m_reported is now set, the destructor waits for the go-between, which exits right
    // after writing.
    deleteLater();
}
