/*
 * Works out how long each flashing step took from a transcript and the times its chunks arrived.
 * formatChunkTimes() keeps the chunk times as text, and parseChunkTimes() reads them back.
 * measureSteps() finds marker strings in the transcript, and between() and timeAt() turn the
 * offsets of their last bytes into arrival times and subtract them.
 */
#include "StepTimes.h"

#include <QStringList>

#include <algorithm>

namespace {

// The time the byte at `offset` had arrived by; -1 when unknown.
qint64 timeAt(const QList<ChunkTime> &times, qint64 offset)
{
    // times must be in ascending endOffset, each the offset just past its chunk. With (10, 100)
    // and (25, 180), offset 9 gives 100, offset 10 gives 180, and offset 25 or more gives -1.
    const auto chunk = std::upper_bound(times.cbegin(), times.cend(), offset,
                                        [](qint64 at, const ChunkTime &time) { return at < time.endOffset; });
    return chunk == times.cend() ? -1 : chunk->atMs;
}

// From the end of `from` to the end of the first `to` after it.
qint64 between(const QByteArray &transcript, const QList<ChunkTime> &times, const QByteArray &from,
               const QByteArray &to)
{
    const qsizetype start = transcript.indexOf(from);
    if (start < 0)
        return -1;
    // The last byte of `from`; `to` is searched for only after it, so an occurrence of `to` inside
    // or before `from` is not used.
    const qsizetype startEnd = start + from.size() - 1;
    const qsizetype end = transcript.indexOf(to, startEnd + 1);
    if (end < 0)
        return -1;
    const qint64 startMs = timeAt(times, startEnd);
    const qint64 endMs = timeAt(times, end + to.size() - 1);
    // -1 when either byte lies past the last known chunk.
    return startMs < 0 || endMs < 0 ? -1 : endMs - startMs;
}

} // namespace

QString formatChunkTimes(const QList<ChunkTime> &times)
{
    QStringList pairs;
    pairs.reserve(times.size());
    for (const ChunkTime &time : times)
        pairs.append(QStringLiteral("%1:%2").arg(time.endOffset).arg(time.atMs));
    return pairs.join(u',');
}

QList<ChunkTime> parseChunkTimes(const QString &text)
{
    QList<ChunkTime> times;
    // Empty parts are skipped, as is any part without a colon or starting with one; numbers that
    // fail to parse become 0.
    for (const QStringView pair : QStringView(text).split(u',', Qt::SkipEmptyParts)) {
        const qsizetype colon = pair.indexOf(u':');
        if (colon > 0)
            times.append({pair.left(colon).toLongLong(), pair.mid(colon + 1).toLongLong()});
    }
    return times;
}

StepTimes measureSteps(const QByteArray &transcript, const QList<ChunkTime> &times)
{
    StepTimes steps;
    steps.bootloaderTransferMs = between(transcript, times, "Input Uboot filename", "Bytes transferred");
    steps.firmwareTransferMs = between(transcript, times, "Input Linux Kernel filename", "NetBootFileXferSize");
    // Starts at the marker the firmware transfer ends on, so the two spans meet there.
    steps.flashWriteMs = between(transcript, times, "NetBootFileXferSize", "Done!");
    return steps;
}
