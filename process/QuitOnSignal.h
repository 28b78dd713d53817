#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ends the application's event loop on SIGINT, SIGTERM or SIGHUP, as at
// logout or shutdown, so that the program ends the way it does when closed:
// aboutToQuit is emitted and destructors run (ports closed, lock files and
// links removed). One instance.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject *parent = nullptr);

private:
    static void notify(int signal);
    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
