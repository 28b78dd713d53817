/*
 * Passes the identity gate's two requests straight to the journal and relays the journal's three
 * answers back as this interface's own signals.
 */
#include "JournalChecks.h"

#include "Journal.h"

JournalChecks::JournalChecks(Journal &journal, QObject *parent)
    : IdentityChecks(parent)
    , m_journal(journal)
{
    // Signal-to-signal connections re-emit each answer as received, request id included, so the
    // caller can match it to its own request.
    connect(&journal, &Journal::identityChecked, this, &IdentityChecks::identityChecked);
    connect(&journal, &Journal::intentRecorded, this, &IdentityChecks::intentRecorded);
    connect(&journal, &Journal::localFailure, this, &IdentityChecks::localFailure);
}

void JournalChecks::lookupIdentity(quint64 requestId, const QString &wan, const QString &sn)
{
    m_journal.lookupIdentity(requestId, wan, sn);
}

void JournalChecks::recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                                 const QString &deviceCode)
{
    m_journal.recordIntent(requestId, recordId, wan, sn, deviceCode);
}
