#pragma once

#include <QMetaType>
#include <QString>

// The guard's answer: whether a WAN and SN pair may be written to a board.
// Refused when a PASS record holds this WAN with another SN, or this SN with
// another WAN; the conflicting board is then named.
struct IdentityVerdict {
    bool allowed = true;
    QString source;            // "line journal" or "local journal": where it was looked up
    QString error;             // the look-up failed (allowed is then false)
    bool lineUnreachable = false; // a line journal is configured but did not answer: only this station's was asked
    QString conflictWan;       // the earliest conflicting PASS record
    QString conflictSn;
    QString conflictStation;
    qint64 conflictPassedMs = 0;

    // One line for the screen: why the pair is refused, or empty when allowed.
    QString message() const;
};

Q_DECLARE_METATYPE(IdentityVerdict)
