#include "QuietTimer.h"

#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

QuietTimer::QuietTimer(std::chrono::microseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
    , m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
    , m_expired(m_fd, QSocketNotifier::Read, this)
{
    if (m_fd < 0)
        qFatal("timerfd_create failed: the serial link cannot time the console's silence");
    connect(&m_expired, &QSocketNotifier::activated, this, &QuietTimer::expire);
}

QuietTimer::~QuietTimer()
{
    m_expired.setEnabled(false);
    ::close(m_fd);
}

void QuietTimer::start()
{
    arm(m_interval);
}

void QuietTimer::stop()
{
    arm(std::chrono::microseconds(0)); // disarms it; an expiry not yet seen is dropped
}

// Setting the time also drops expiries not yet read.
void QuietTimer::arm(std::chrono::microseconds after)
{
    itimerspec spec {};
    spec.it_value.tv_sec = after.count() / 1000000;
    spec.it_value.tv_nsec = (after.count() % 1000000) * 1000;
    ::timerfd_settime(m_fd, 0, &spec, nullptr);
}

void QuietTimer::expire()
{
    uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return; // restarted after it expired, before the loop saw it
    emit timeout();
}
