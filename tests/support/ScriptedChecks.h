#pragma once

// Identity checks whose answers the test gives, when it chooses: every
// look-up and intent asked for is kept, to be answered (or never) later.
// Header-only; use it from Qt Test executables.

#include "IdentityChecks.h"

#include <QList>

class ScriptedChecks : public IdentityChecks {
public:
    struct Asked {
        quint64 id;
        QString recordId; // intents only
        QString wan, sn, deviceCode;
    };
    QList<Asked> lookups;
    QList<Asked> intents;

    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn) override
    {
        lookups.append({requestId, {}, wan, sn, {}});
    }
    void recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                      const QString &deviceCode) override
    {
        intents.append({requestId, recordId, wan, sn, deviceCode});
    }

    // The guard's verdicts, as the journal gives them.
    static IdentityVerdict allowedVerdict(bool lineUnreachable = false)
    {
        IdentityVerdict verdict;
        verdict.source = QStringLiteral("local journal");
        verdict.lineUnreachable = lineUnreachable;
        return verdict;
    }
    static IdentityVerdict refusedVerdict(const QString &wan, const QString &otherSn)
    {
        IdentityVerdict verdict;
        verdict.allowed = false;
        verdict.source = QStringLiteral("line journal");
        verdict.conflictWan = wan;
        verdict.conflictSn = otherSn;
        verdict.conflictStation = QStringLiteral("bench-2");
        return verdict;
    }

    // Answers one look-up, the newest or one asked before it.
    void answerLookup(const Asked &asked, const IdentityVerdict &verdict) { emit identityChecked(asked.id, verdict); }
    // Answers one intent: on disk, or the problem.
    void answerIntent(const Asked &asked, const QString &problem = QString())
    {
        emit intentRecorded(asked.id, problem);
    }

    // Answers the newest look-up.
    void allow(bool lineUnreachable = false) { answerLookup(lookups.last(), allowedVerdict(lineUnreachable)); }
    void refuse(const QString &otherSn) { answerLookup(lookups.last(), refusedVerdict(lookups.last().wan, otherSn)); }
    // Answers the newest intent: on disk, or the problem.
    void recordNewest(const QString &problem = QString()) { answerIntent(intents.last(), problem); }
    // Allows the newest look-up and puts its intent on record.
    void clearNewest()
    {
        allow();
        recordNewest();
    }
};
