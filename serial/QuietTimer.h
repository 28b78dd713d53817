#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <chrono>

// A restartable single-shot timer that fires within microseconds of its
// time. The event loop waits for ordinary timers in whole milliseconds,
// rounded up, so a 100 ms QTimer fires up to a millisecond late; this one is
// a kernel timer (timerfd) watched like any descriptor, which wakes the loop
// when it expires.
class QuietTimer : public QObject {
    Q_OBJECT
public:
    explicit QuietTimer(std::chrono::microseconds interval, QObject *parent = nullptr);
    ~QuietTimer() override;

    // Starts or restarts the interval from now.
    void start();
    void stop();

signals:
    void timeout();

private:
    void expire();
    void arm(std::chrono::microseconds after);

    const std::chrono::microseconds m_interval;
    const int m_fd;
    QSocketNotifier m_expired;
};
