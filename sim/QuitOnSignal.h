#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ends the application's event loop on SIGINT, SIGTERM or SIGHUP, so that
// destructors run (the port's symbolic link is removed). One instance.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject *parent = nullptr);

private:
    static void notify(int signal);
    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
