#pragma once

#include "IdentityVerdict.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

// Forwards completed records from the local journal to the line journal
// (PostgreSQL). Lives on the journal's line thread, so that a slow or dead
// server holds up neither the caller nor the local writes. Records go in the
// order they completed, each exactly once: the line keeps the first copy of
// an id, and the local file marks a record forwarded once the line has it.
// After a failure it tries again every 5 s.
class LineForwarder : public QObject {
    Q_OBJECT

public:
    LineForwarder(const QString &localPath, const QString &conninfo);
    ~LineForwarder() override;

    // Opens its own connection to the local file (whose schema is in place)
    // and to the line, then forwards what waits.
    void start();
    void forwardWaiting();
    // Answers a look-up from the line journal when it is reachable, else
    // with the local journal's verdict.
    void checkOnLine(quint64 requestId, const QString &wan, const QString &sn, const IdentityVerdict &localVerdict);
    void finish();

signals:
    void lineStatusChanged(bool configured, bool reachable, int waiting, const QString &problem);
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);

private:
    bool connectLine();
    bool forwardOne(bool *done);
    void failed(const QString &problem);
    void publish();

    const QString localPath;
    const QString conninfo;
    const QString localConnection;
    const QString lineConnection;
    QSqlDatabase local;
    QSqlDatabase line;
    QTimer retryTimer{this}; // a child, so that it moves to the line thread
    QString problem;        // the last failure, empty once records go through again
    bool reachable = false; // the line connection was open when last published
    // What was last sent with lineStatusChanged(); waiting -1 before the first.
    bool sentReachable = false;
    int sentWaiting = -1;
    QString sentProblem;
};
