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
    QString conflictWan;       // the earliest conflicting PASS record
    QString conflictSn;
    QString conflictStation;
    qint64 conflictPassedMs = 0;
    // The line journal is configured but did not answer (down, or no answer
    // within 2 s): only the local journal was consulted.
    bool lineUnreachable = false;

    // One line for the screen: why the pair is refused, or empty when allowed.
    QString message() const;
    // For an allowed pair checked on the local journal alone: "checked on
    // this station only (line journal unreachable)", to be shown as a
    // warning at that board. Empty otherwise.
    QString warning() const;
};

Q_DECLARE_METATYPE(IdentityVerdict)
