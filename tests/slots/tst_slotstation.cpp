// Four boards at once, end to end, through the real window of slots: each
// board behind its own veth pair in network namespaces of its own, all with
// the boot loader's same addresses, each slot's TFTP server started by the
// window through kv-slot-tftp, each board checking the digest of what it
// received, and every board's record in a real journal.

#include "Journal.h"
#include "SimProcess.h"
#include "SlotRig.h"
#include "SlotsDriver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {
constexpr int kSlots = 4;
constexpr qsizetype kFirmwareSize = 2 * 1024 * 1024;
const QString kDeviceCode = QStringLiteral("20231107");

QString wanOf(int slot)
{
    return QStringLiteral("A4:5E:60:0C:21:%1").arg(slot, 2, 10, QLatin1Char('0'));
}

QString snOf(int slot)
{
    return QStringLiteral("KV411A23110700%1").arg(slot, 5, 10, QLatin1Char('0'));
}

struct RecordRow {
    QString outcome;
    QString wan;
    QString sn;
    QStringList transfers; // "file size complete error", in order
};

// The journal's record of one slot's board, read from its file as
// kv-journal would.
std::optional<RecordRow> recordOfSlot(const QString &path, int slot)
{
    std::optional<RecordRow> row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT id, outcome, wan, sn FROM records WHERE slot = ?"));
            query.addBindValue(slot);
            if (query.exec() && query.next()) {
                const QString id = query.value(0).toString();
                row = RecordRow{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(), {}};
                query.prepare(QStringLiteral(
                    "SELECT file, size, complete, error FROM transfers WHERE record_id = ? ORDER BY seq"));
                query.addBindValue(id);
                query.exec();
                while (query.next()) {
                    row->transfers.append(QStringLiteral("%1 %2 %3 %4")
                                              .arg(query.value(0).toString(), query.value(1).toString(),
                                                   query.value(2).toBool() ? QStringLiteral("complete")
                                                                           : QStringLiteral("incomplete"),
                                                   query.value(3).toString())
                                              .trimmed());
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return row;
}

// A TFTP server runs in the namespace (not just a command setting it up).
bool serverRunsIn(const QString &netns)
{
    QByteArray pids;
    if (!runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), netns}, &pids))
        return false;
    for (const QByteArray &pid : pids.split('\n')) {
        if (!pid.isEmpty()
            && QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(pid))).symLinkTarget()
                   == QLatin1String("/usr/sbin/atftpd"))
            return true;
    }
    return false;
}
} // namespace

class SlotStation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fourBoardsAtOnce_data();
    void fourBoardsAtOnce();

private:
    QString journalPath() const { return m_journalFolder->filePath(QStringLiteral("journal.sqlite3")); }

    std::vector<std::unique_ptr<RiggedSlot>> m_rigged;
    std::vector<std::unique_ptr<SimProcess>> m_boards;
    std::unique_ptr<QTemporaryDir> m_journalFolder; // a journal of its own per case
    std::unique_ptr<Journal> m_journal;
    SlotsDriver m_station;
};

void SlotStation::init()
{
    SKIP_UNLESS_ROOT();
    cleanup(); // whatever a case that failed midway left
    m_rigged = rigSlots(kSlots, kFirmwareSize);
    QList<StationConfig> configs;
    m_journalFolder = std::make_unique<QTemporaryDir>();
    JournalSettings journal;
    journal.localPath = journalPath();
    journal.station = QStringLiteral("slots-e2e");
    journal.programVersion = QStringLiteral("test");
    m_journal = std::make_unique<Journal>(journal);
    m_journal->start();
    for (const auto &rigged : m_rigged) {
        QVERIFY2(rigged->linked, "could not build the namespaces and veth pairs");
        auto board = std::make_unique<SimProcess>();
        QVERIFY(board->start(rigged->board.wrap({QStringLiteral(KV_BOARD_SIM), QStringLiteral("--no-pace"),
                                                 QStringLiteral("--countdown"), QStringLiteral("60000"),
                                                 QStringLiteral("--tftp-server"), QStringLiteral("10.10.10.3"),
                                                 QStringLiteral("--tftp-timeout"), QStringLiteral("500"),
                                                 QStringLiteral("--uboot-sha256"), QString::fromLatin1(sha256Hex(rigged->uboot)),
                                                 QStringLiteral("--firmware-sha256"),
                                                 QString::fromLatin1(sha256Hex(rigged->firmware))}),
                             QStringLiteral("ip")));
        StationConfig config;
        config.deviceCode = kDeviceCode;
        config.pause = std::chrono::milliseconds(100);
        config.journal = m_journal.get();
        config.slotPort = board->portPath();
        config.slotTftp = rigged->serverConfig(1);
        configs.append(config);
        m_boards.push_back(std::move(board));
    }
    m_station.show(configs);
    // Each slot's own server serves in its slot's namespace.
    for (const auto &rigged : m_rigged)
        QTRY_VERIFY_WITH_TIMEOUT(serverRunsIn(rigged->station.name()), 10000);
}

void SlotStation::cleanup()
{
    m_station.window.reset();
    m_boards.clear();
    m_journal.reset();
    m_journalFolder.reset();
    m_rigged.clear();
}

void SlotStation::fourBoardsAtOnce_data()
{
    QTest::addColumn<int>("faulty"); // slot, 0 for none
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("transferError"); // the faulty slot's server on its firmware transfer
    QTest::newRow("all four pass") << 0 << QString() << QString();
    QTest::newRow("slot 2 loses its firmware transfer")
        << 2 << QStringLiteral("transfer") << QStringLiteral("board not responding");
    // The board is gone with its port: its network stack answers no more.
    QTest::newRow("slot 3 loses its port") << 3 << QStringLiteral("port") << QStringLiteral("transfer aborted");
}

void SlotStation::fourBoardsAtOnce()
{
    QFETCH(int, faulty);
    QFETCH(QString, fault);
    QFETCH(QString, transferError);
    if (faulty) {
        // The fault strikes as the slot's own server begins the firmware,
        // once the board has its identity.
        auto *server = m_station.view(faulty)->findChild<SlotTftpServer *>();
        QVERIFY(server);
        connect(server, &SlotTftpServer::transferStarted, this, [&](const SlotTransfer &transfer) {
            if (transfer.file != QLatin1String("firmware.img"))
                return;
            if (fault == QLatin1String("transfer"))
                m_rigged[faulty - 1]->station.setLinkUp(m_rigged[faulty - 1]->interface, false);
            else
                m_boards[faulty - 1]->process().kill();
        });
    }
    for (int slot = 1; slot <= kSlots; ++slot) {
        m_station.open(slot);
        m_station.scan(slot, wanOf(slot), snOf(slot));
        QCOMPARE(m_boards[slot - 1]->command(QStringLiteral("power on")), QStringLiteral("ok power on"));
    }
    for (int slot = 1; slot <= kSlots; ++slot) {
        if (slot != faulty)
            QTRY_COMPARE_WITH_TIMEOUT(m_station.verdict(slot), QStringLiteral("PASS"), 120000);
    }
    if (fault == QLatin1String("transfer"))
        QTRY_COMPARE_WITH_TIMEOUT(m_station.verdict(faulty), QStringLiteral("FAIL"), 60000);
    if (fault == QLatin1String("port"))
        QTRY_VERIFY(m_station.openButton(faulty)->text() != QStringLiteral("关闭串口"));

    for (int slot = 1; slot <= kSlots; ++slot) {
        const RiggedSlot &rigged = *m_rigged[slot - 1];
        if (slot != faulty) {
            // The right identity went to the right board, and no other.
            const QString received = m_boards[slot - 1]->command(QStringLiteral("received"));
            for (int other = 1; other <= kSlots; ++other)
                QCOMPARE(received.contains(QStringLiteral("setmac ") + wanOf(other)), other == slot);
            QVERIFY(received.contains(snOf(slot)));
        }
        std::optional<RecordRow> record;
        // A board whose firmware did not arrive waits at its command line,
        // its run open with the failure, until the operator resets it. A
        // board lost mid-transfer is abandoned at once, and its record is
        // closed once its server has given up on it too.
        const QString expectedOutcome = slot != faulty ? QStringLiteral("pass")
                                        : fault == QLatin1String("transfer") ? QStringLiteral("open")
                                                                              : QStringLiteral("abandoned");
        QTRY_VERIFY2_WITH_TIMEOUT((record = recordOfSlot(journalPath(), slot)) && record->outcome == expectedOutcome,
                                  qPrintable(QStringLiteral("slot %1: %2").arg(slot).arg(record ? record->outcome
                                                                                                : QStringLiteral("no record"))),
                                  30000);
        QCOMPARE(record->wan, wanOf(slot));
        QCOMPARE(record->sn, snOf(slot));
        const QString uboot = QStringLiteral("uboot.bin %1 complete").arg(rigged.uboot.size());
        const QString firmware = QStringLiteral("firmware.img %1 complete").arg(rigged.firmware.size());
        if (slot != faulty) {
            QCOMPARE(record->transfers, QStringList({uboot, firmware}));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(
                (record = recordOfSlot(journalPath(), slot))->transfers.value(1),
                QStringLiteral("firmware.img %1 incomplete %2").arg(rigged.firmware.size()).arg(transferError), 30000);
            QCOMPARE(record->transfers.value(0), uboot);
        }
    }
}

QTEST_MAIN(SlotStation)
#include "tst_slotstation.moc"
