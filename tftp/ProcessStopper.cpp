#include "ProcessStopper.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <vector>

namespace {

// How long a killed process gets to vanish, so its resources (a bound port)
// are free before the caller goes on.
constexpr std::chrono::milliseconds killGrace{1000};

// A pidfd refers to one process for its whole life even if its pid is reused,
// and becomes readable when that process ends, child of ours or not.
void waitForExit(std::vector<pollfd> &running, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!running.empty() && !deadline.hasExpired()) {
        if (poll(running.data(), running.size(), int(deadline.remainingTime())) < 0) {
            if (errno == EINTR)
                continue; // interrupted by a signal: wait on for the time left
            return;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (it->revents != 0) {
                close(it->fd);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace

void stopProcesses(const QList<qint64> &pids, std::chrono::milliseconds grace)
{
    std::vector<pollfd> running;
    for (qint64 pid : pids) {
        const int fd = pidfd_open(pid_t(pid), 0);
        if (fd < 0)
            continue; // gone already
        if (pidfd_send_signal(fd, SIGTERM, nullptr, 0) != 0) {
            close(fd); // not ours to signal
            continue;
        }
        running.push_back(pollfd{fd, POLLIN, 0});
    }
    waitForExit(running, grace);
    for (const pollfd &process : running)
        pidfd_send_signal(process.fd, SIGKILL, nullptr, 0);
    waitForExit(running, killGrace);
    for (const pollfd &process : running)
        close(process.fd);
}
