#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <sys/types.h>

// Starts a program that outlives the station: in a session of its own, with
// no terminal and its input and output on /dev/null, not a child of the
// station. A go-between process watches it for a moment and reports, without
// the caller waiting, whether it is running or why it is not: the exec
// failed (the system's error), or it ended at once (its exit status or
// signal). failed() carries the reason in words, the exit status (-1 unless
// it exited) and the system's error when it could not be run (0 otherwise).
// The object deletes itself once it has reported.
class DetachedStart : public QObject {
    Q_OBJECT
public:
    static DetachedStart *start(const QString &executable, const QStringList &arguments,
                                std::chrono::milliseconds watch, QObject *parent);
    ~DetachedStart() override;

signals:
    void running();
    void failed(const QString &reason, int exitStatus, int execError);

private:
    DetachedStart(pid_t watcher, int report, QObject *parent);
    void readReport();

    pid_t m_watcher;
    int m_report;
    bool m_reported = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
