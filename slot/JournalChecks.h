/*
 * The journal-backed IdentityChecks. It keeps a reference to the journal, which must outlive it.
 */
#pragma once

#include "IdentityChecks.h"

class Journal;

// The identity gate's checks, made by the production journal.
class JournalChecks : public IdentityChecks {
    Q_OBJECT
public:
    // The journal is held by reference and not owned.
    explicit JournalChecks(Journal &journal, QObject *parent = nullptr);

    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn) override;
    void recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                      const QString &deviceCode) override;

private:
    Journal &m_journal;
};
