#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The durations of a run's long steps, measured from the time each
// transcript chunk arrived:
//   boot-loader transfer: "Input Uboot filename" to "Bytes transferred";
//   firmware transfer: "Input Linux Kernel filename" to "NetBootFileXferSize";
//   flash write: "NetBootFileXferSize" to the "Done!" after it.
// A marker's time is the end time of the chunk that holds its last byte.
// -1: the transcript lacks a marker, or chunk times are unknown (records
// written before chunks had times).

struct ChunkTime {
    qint64 endOffset = 0; // where the chunk ends in the transcript
    qint64 atMs = 0;
};

struct StepTimes {
    qint64 bootloaderTransferMs = -1;
    qint64 firmwareTransferMs = -1;
    qint64 flashWriteMs = -1;
};

// "offset:ms" pairs, comma separated, as the journal keeps them.
QString formatChunkTimes(const QList<ChunkTime> &times);
QList<ChunkTime> parseChunkTimes(const QString &text);

StepTimes measureSteps(const QByteArray &transcript, const QList<ChunkTime> &times);
