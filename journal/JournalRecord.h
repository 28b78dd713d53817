#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// An identity about to be written to a record's board, recorded before the
// setmac line left.
struct JournalIntent {
    qint64 atMs = 0;
    QString station;
    QString wan;
    QString sn;
    QString deviceCode;
};

// One TFTP transfer of a record's board, as the server of its slot saw it.
struct JournalTransfer {
    qint64 atMs = 0;      // when the transfer ended
    QString file;
    qint64 size = -1;     // bytes; -1 when there was no such file
    qint64 elapsedMs = 0;
    int retransmits = 0;
    bool complete = false;
    QString error;        // why it did not complete
};

// One board's record as stored in either journal. Times are milliseconds
// since the epoch, UTC, everywhere in the journal.
struct JournalRecord {
    QString id;             // UUID without braces
    QString station;
    QString port;
    int slot = 0;           // 1..8 on a station of several boards; 0 on a station of one
    qint64 startedMs = 0;
    qint64 endedMs = 0;     // 0 while open
    QString wan;            // AA:BB:CC:DD:EE:FF when it is a MAC address
    QString sn;
    QString deviceCode;
    QString outcome;        // open, pass, fail, abandoned, interrupted
    QString programVersion;
    QStringList failures;   // every failure message, in order
    QByteArray transcript;  // the console bytes as received (left empty by listings)
    qint64 transcriptSize = 0;
    // When each transcript chunk ended: "offset:ms" pairs, comma separated,
    // offset being the end of the chunk in the transcript.
    QString transcriptTimes;
    // Step durations measured from the transcript's marker times; -1 unknown.
    qint64 bootloaderTransferMs = -1;
    qint64 firmwareTransferMs = -1;
    qint64 flashWriteMs = -1;
    QList<JournalIntent> intents; // in order (whole records only)
    QList<JournalTransfer> transfers; // in the order they ended (whole records only)
    QString rejectedReason;       // the line refused it for good (local journal only)
};

namespace Outcome {
inline const QString open = QStringLiteral("open");
inline const QString pass = QStringLiteral("pass");
inline const QString fail = QStringLiteral("fail");
inline const QString abandoned = QStringLiteral("abandoned");
inline const QString interrupted = QStringLiteral("interrupted");
} // namespace Outcome

// The form a WAN address is kept and compared in: twelve hex digits, with or
// without ':' or '-' between the pairs, become upper-case AA:BB:CC:DD:EE:FF;
// any other text stays as it is.
QString canonicalWan(const QString &wan);
