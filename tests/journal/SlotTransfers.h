#pragma once

// Records of a slot with the TFTP transfers of its board, for the tests that
// send them through either journal and read them back.

#include "Journal.h"
#include "RecordStore.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(QList<JournalTransfer>)

// 2026-12-16T10:48:14.123Z
constexpr qint64 transferEndMs = 1797418094123;

// A record's slot and transfers, a line each, so that a mismatch names the
// field that differs.
inline QStringList describe(int slot, const QList<JournalTransfer> &transfers)
{
    QStringList lines{QStringLiteral("slot %1").arg(slot)};
    for (const JournalTransfer &t : transfers) {
        lines.append(QStringLiteral("at %1 file %2 size %3 elapsed %4 retransmits %5 complete %6 error %7")
                         .arg(t.atMs)
                         .arg(t.file)
                         .arg(t.size)
                         .arg(t.elapsedMs)
                         .arg(t.retransmits)
                         .arg(t.complete ? QStringLiteral("yes") : QStringLiteral("no"))
                         .arg(t.error));
    }
    return lines;
}

// The columns slot and transfers, with a row per kind of record.
inline void addSlotTransferRows()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QList<JournalTransfer>>("transfers");

    const qint64 at = transferEndMs;
    QTest::newRow("station of one board, no transfer") << 0 << QList<JournalTransfer>{};
    QTest::newRow("slot 1, both files sent")
        << 1
        << QList<JournalTransfer>{{at, QStringLiteral("uboot.bin"), 262144, 812, 0, true, {}},
                                  {at + 60000, QStringLiteral("kv-m411-firmware.bin"), 16777216, 31250, 3, true, {}}};
    QTest::newRow("slot 8, no such file, an empty file, a transfer cut short")
        << 8
        << QList<JournalTransfer>{{at, QStringLiteral("升级 uboot.bin"), -1, 2, 0, false, QStringLiteral("File not found")},
                                  {at + 10, QStringLiteral("empty.bin"), 0, 1, 0, true, {}},
                                  {at + 9000, QStringLiteral("uboot.bin"), 131072, 9000, 5, false,
                                   QStringLiteral("no answer after 5 retransmits")}};
}

// One board's run in `slot`, its transfers added among transcript bytes
// and a failure; returns the record's id.
inline QString slotRun(Journal &journal, int slot, const QList<JournalTransfer> &transfers, const QString &outcome)
{
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("a45e600c11f7"),
                                          QStringLiteral("KVM411A202612160001"), QStringLiteral("00000000"), QString(),
                                          slot);
    journal.addFailure(id, QStringLiteral("升级uboot失败"));
    for (const JournalTransfer &transfer : transfers) {
        journal.addTransfer(id, transfer);
        journal.appendTranscript(id, transfer.file.toUtf8());
    }
    journal.closeRecord(id, outcome);
    return id;
}

// The record's slot and transfers as a journal gives them back, both for
// one record (show) and in a listing (export, stats), match what was sent.
inline void compareKept(const QSqlDatabase &db, const QString &id, int slot, const QList<JournalTransfer> &transfers)
{
    QString error;
    const std::optional<JournalRecord> record = readRecord(db, id, &error);
    QVERIFY2(record, qPrintable(error));
    QCOMPARE(describe(record->slot, record->transfers), describe(slot, transfers));
    QCOMPARE(record->failures, QStringList{QStringLiteral("升级uboot失败")});
    const auto listed = recordsBetween(db, 0, std::numeric_limits<qint64>::max(), &error);
    QVERIFY2(listed, qPrintable(error));
    const auto found = std::find_if(listed->cbegin(), listed->cend(),
                                    [&id](const JournalRecord &each) { return each.id == id; });
    QVERIFY(found != listed->cend());
    QCOMPARE(describe(found->slot, found->transfers), describe(slot, transfers));
}
