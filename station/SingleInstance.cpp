#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace {

// How long a later start tries to reach the running station.
constexpr int connectTimeoutMs = 2000;

QString runtimeFile(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name);
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent),
      socketPath(runtimeFile(QStringLiteral("kv-station.socket"))),
      lock(runtimeFile(QStringLiteral("kv-station.lock")))
{
    // Only a lock whose holder has died is stale, however old it is.
    lock.setStaleLockTime(0);
    // Every connection is a request to come forward; nothing is read from it.
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *request = server.nextPendingConnection()) {
            request->disconnectFromServer();
            request->deleteLater();
            emit raiseRequested();
        }
    });
}

bool SingleInstance::claim()
{
    if (lock.tryLock(0)) {
        // A socket left behind by a station that died would block listening.
        QLocalServer::removeServer(socketPath);
        server.setSocketOptions(QLocalServer::UserAccessOption);
        server.listen(socketPath);
        return true;
    }
    if (lock.error() != QLockFile::LockFailedError)
        return true;
    QLocalSocket request;
    request.connectToServer(socketPath);
    request.waitForConnected(connectTimeoutMs);
    return false;
}

void SingleInstance::raiseOnRequest(QWidget *window)
{
    connect(this, &SingleInstance::raiseRequested, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
}
