#include "QuitOnSignal.h"

#include <QCoreApplication>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int QuitOnSignal::s_pipe[2] = {-1, -1};

QuitOnSignal::QuitOnSignal(QObject *parent) : QObject(parent)
{
    // The handler only writes a byte; the event loop does the rest.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [] {
        char byte;
        while (::read(s_pipe[0], &byte, 1) > 0) {
        }
        // exit(), not quit(): a QApplication's quit() first asks every
        // window to close, and a window may ask its user.
        QCoreApplication::exit(0);
    });
    struct sigaction action{};
    action.sa_handler = &QuitOnSignal::notify;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void QuitOnSignal::notify(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(s_pipe[1], &byte, 1);
}
