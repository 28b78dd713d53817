#pragma once

#include "IdentityVerdict.h"

#include <QObject>
#include <QString>

// What the identity gate needs from the production journal: the guard's
// verdict on a pair, and a durable record of the intent to write a pair to
// a board. Calls return at once; each answers later by signal, on the
// caller's thread, within a bounded time.
class IdentityChecks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn) = 0;
    virtual void recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                              const QString &deviceCode) = 0;

signals:
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    // Empty problem: the intent is on disk.
    void intentRecorded(quint64 requestId, const QString &problem);
    // The local journal cannot write; an empty problem: it writes again.
    void localFailure(const QString &problem);
};
