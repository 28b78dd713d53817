#include "IdentityClearance.h"

#include "IdentitiesInUse.h"
#include "IdentityChecks.h"
#include "RunRecorder.h"
#include "StepEngine.h"

namespace {
const char kBeingChecked[] = "still being checked";
} // namespace

IdentityClearance::IdentityClearance(StepEngine &engine, IdentityChecks *checks, RunRecorder *recorder,
                                     Settings settings, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_checks(checks)
    , m_recorder(recorder)
    , m_settings(std::move(settings))
{
    if (!m_checks)
        return;
    connect(m_checks, &IdentityChecks::identityChecked, this, &IdentityClearance::identityChecked);
    connect(m_checks, &IdentityChecks::intentRecorded, this, &IdentityClearance::intentRecorded);
    connect(m_checks, &IdentityChecks::localFailure, this, [this](const QString &problem) { m_localProblem = problem; });
}

void IdentityClearance::request(const QString &wan, const QString &sn, bool arm)
{
    m_request = Request{++m_requests, wan, sn, arm};
    if (m_settings.inUse) {
        if (const int other = m_settings.inUse->heldElsewhere(m_settings.slot, wan, sn)) {
            refuse(QStringLiteral("in use in slot %1").arg(other),
                   QStringLiteral("In use in slot %1: WAN %2 or SN %3 is that board's").arg(other).arg(wan, sn));
            return;
        }
        m_settings.inUse->hold(m_settings.slot, wan, sn);
    }
    if (!m_checks) {
        open();
        return;
    }
    if (!m_localProblem.isEmpty()) {
        refuseUnrecorded(m_localProblem);
        return;
    }
    m_engine.closeIdentityGate(kBeingChecked);
    if (m_settings.refuseReusedIdentity)
        m_checks->lookupIdentity(m_request.id, wan, sn);
    else
        recordIntent();
}

void IdentityClearance::withdraw()
{
    m_request = Request{};
    letGo();
    m_engine.closeIdentityGate(GateReason::NotChecked);
}

// The slot's pair is free for the other slots again.
void IdentityClearance::letGo()
{
    if (m_settings.inUse)
        m_settings.inUse->release(m_settings.slot);
}

void IdentityClearance::identityChecked(quint64 requestId, const IdentityVerdict &verdict)
{
    if (requestId == 0 || requestId != m_request.id)
        return;
    if (!verdict.allowed) {
        refuse(QStringLiteral("refused"), verdict.message());
        return;
    }
    if (!verdict.warning().isEmpty())
        emit warning(verdict.warning());
    recordIntent();
}

// The record the identity will belong to: the next run's when this pair
// arms one, else the run the engine follows now (or the next, if none).
void IdentityClearance::recordIntent()
{
    const QString recordId = m_recorder ? m_recorder->recordIdForIdentity(m_request.arm) : QString();
    m_checks->recordIntent(m_request.id, recordId, m_request.wan, m_request.sn, m_settings.deviceCode);
}

void IdentityClearance::intentRecorded(quint64 requestId, const QString &problem)
{
    if (requestId == 0 || requestId != m_request.id)
        return;
    if (!problem.isEmpty()) {
        refuseUnrecorded(problem);
        return;
    }
    open();
}

// A pair scanned to arm a run is refused on screen at once; one completed
// without arming (the operator may be scanning still) only keeps the gate
// shut, and row 6 tells why if the board gets there.
void IdentityClearance::refuse(const QString &gateReason, const QString &message)
{
    const bool arming = m_request.arm;
    m_request = Request{};
    letGo();
    m_engine.closeIdentityGate(gateReason.toStdString());
    if (arming)
        emit refused(message);
}

// No identity goes to a board the journal could not put on record.
void IdentityClearance::refuseUnrecorded(const QString &problem)
{
    refuse(QStringLiteral("journal not writable (%1)").arg(problem),
           QStringLiteral("Local journal not writable, nothing armed: %1").arg(problem));
}

void IdentityClearance::open()
{
    const Request pair = m_request;
    m_request = Request{};
    m_engine.openIdentityGate(pair.wan.toStdString(), pair.sn.toStdString());
    if (pair.arm)
        m_engine.arm();
    emit cleared(pair.arm);
}
