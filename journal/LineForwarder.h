#pragma once

#include "IdentityVerdict.h"

#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

// Forwards completed records from the local journal to the line journal
// (PostgreSQL). Lives on the journal's line thread, so that a slow or dead
// server holds up neither the caller nor the local writes. Records go in the
// order they completed, each exactly once: the line keeps the first copy of
// an id, and the local file marks a record forwarded once the line has it.
//
// A passing failure (connection, server busy or short of resources) closes
// the connection and is tried again every 5 s. A record the line refuses for
// good (its data, a constraint, the schema) is set aside in the local
// journal's `rejected` with the server's reason, and the next goes on.
// Every forwarded PASS record is compared with the line's: another PASS of
// its WAN with another SN, or of its SN with another WAN, is a conflict that
// checks made while the line was away let through; it is kept in the local
// journal's `conflicts` until acknowledged.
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
    // with the local journal's verdict marked lineUnreachable.
    void checkOnLine(quint64 requestId, const QString &wan, const QString &sn, const IdentityVerdict &localVerdict);
    // Asks the server whether it is still there (a restarted server drops
    // the connection without a word to an idle client), then says pinged().
    void ping(quint64 pingId);
    // Marks acknowledged the conflicts and rejected records last shown.
    void acknowledgeShown();
    void finish();

signals:
    void lineStatusChanged(bool configured, bool reachable, int waiting, const QString &problem);
    void lineAttention(const QStringList &lines);
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    void pinged(quint64 pingId);

private:
    bool connectLine();
    bool forwardOne(bool *done);
    bool findConflicts(const QString &id, const QString &wan, const QString &sn, QString *error);
    bool setAside(qint64 seq, const QString &id, const QString &reason);
    bool takeFromQueue(qint64 seq, const QString &doing, const QString &sql, const QVariantList &values);
    void failed(const QString &problem);
    void lost(const QString &problem);
    void publish();
    void publishAttention();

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
    QStringList sentAttention;
    qint64 shownConflicts = 0; // the newest conflict (seq) in sentAttention
    bool attentionSent = false;
};
