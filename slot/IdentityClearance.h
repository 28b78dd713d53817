#pragma once

#include "IdentityVerdict.h"

#include <QObject>
#include <QString>

class IdentitiesInUse;
class IdentityChecks;
class RunRecorder;
class StepEngine;

// Takes a scanned pair through the identity guard and onto the journal's
// record, then opens the engine's identity gate for exactly that pair, and
// arms the run when asked to. Until then the gate stays closed, with the
// reason row 6 would report. Only the newest request counts: an answer for
// a pair the operator has since changed, or that a port opening, reset or
// close overtook, opens nothing.
class IdentityClearance : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString deviceCode;
        bool refuseReusedIdentity = true; // ask the guard; else only record the intent
        // With several slots: this slot's number and the pairs all slots
        // hold, so that no two boards at once get one WAN or one SN.
        int slot = 0;
        IdentitiesInUse *inUse = nullptr;
    };

    // Without `checks` (tests and benchmarks without a journal) a pair is
    // cleared at once, with nothing to check it against or record it in.
    IdentityClearance(StepEngine &engine, IdentityChecks *checks, RunRecorder *recorder, Settings settings,
                      QObject *parent = nullptr);

    void request(const QString &wan, const QString &sn, bool arm);
    // Whatever was asked is void and the gate closes: the fields changed,
    // the port opened or closed, or the operator reset.
    void withdraw();

signals:
    void cleared(bool armed);
    // The pair asked to arm a run may not be written: the message for the
    // error list.
    void refused(const QString &message);
    // The pair was cleared with a caveat the operator must see.
    void warning(const QString &message);

private:
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    void intentRecorded(quint64 requestId, const QString &problem);
    void recordIntent();
    void refuse(const QString &gateReason, const QString &message);
    void refuseUnrecorded(const QString &problem);
    void letGo();
    void open();

    StepEngine &m_engine;
    IdentityChecks *const m_checks;
    RunRecorder *const m_recorder;
    const Settings m_settings;
    QString m_localProblem; // the local journal cannot write while set

    struct Request {
        quint64 id = 0; // 0: none in flight
        QString wan, sn;
        bool arm = false;
    } m_request;
    quint64 m_requests = 0;
};
