#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

class QWidget;

// One station per user session. The first start holds a lock file in the
// user's runtime directory ($XDG_RUNTIME_DIR) for as long as this object lives, and listens on a
// local socket beside it; a later start finds the lock held, connects to that
// socket to ask the running station to come forward, and should then end.
// A lock left by a station that died is taken over.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);

    // True when this is the only station: go on starting. False when another
    // station runs; it has been asked to come forward, and this start should end
    // without opening anything. When the lock cannot be made at all, the station
    // goes on (true) rather than never starting.
    bool claim();

    // Brings window forward on each request: shown, restored if minimised
    // (a maximised window stays maximised), raised and activated.
    void raiseOnRequest(QWidget *window);

signals:
    // Another start asked this station to come forward.
    void raiseRequested();

private:
    QString socketPath;
    QLockFile lock;
    QLocalServer server;
};
