// TFTP per slot with real networking: four boards with the same addresses
// fetch at the same moment, each through its own slot's server.

#include "SlotRig.h"
#include "SlotTftpServer.h"

#include <QSignalSpy>
#include <QtTest>

// Makes SlotTransfer usable as a QVariant value for Qt's meta-type system.
Q_DECLARE_METATYPE(SlotTransfer)

namespace {
constexpr int kSlots = 4;
constexpr qsizetype kFirmwareSize = 4 * 1024 * 1024;

// A board fetching both files with tftp-hpa's client into its own folder.
struct FetchingBoard {
    // Each board gets a temporary folder of its own, so its two files cannot mix with another
    // board's.
    QTemporaryDir received;
    QProcess client;

    // Runs sh inside the board's namespace. Both gets run in order, each cut off after 15 s, and a
    // failed get does not stop the next one.
    void start(const RiggedSlot &slot)
    {
        const QString script = QStringLiteral(
            "cd '%1' && for f in uboot.bin firmware.img; do timeout 15 tftp 10.10.10.3 -m binary -c get $f $f; done");
        slot.board.start(client, {QStringLiteral("sh"), QStringLiteral("-c"), script.arg(received.path())});
    }
    // If the file is missing this returns an empty array, so it never equals the slot's digest.
    QByteArray digestOf(const QString &name) const
    {
        QFile file(QDir(received.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? sha256Hex(file.readAll()) : QByteArray();
    }
};

struct ServedSlot {
    std::unique_ptr<SlotTftpServer> server;
    // Filled in the order transferEnded arrives.
    std::vector<SlotTransfer> transfers;
};
} // namespace

class SlotTftp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fourBoardsAtOnceGetTheirOwnFiles();
    void faultFailsItsSlotAlone_data();
    void faultFailsItsSlotAlone();
    void leftoverServerInTheSlotIsReplaced();

private:
    // Starts every slot's server and waits until all serve.
    bool serveAll();
    // Starts all boards together and waits until each has finished.
    void fetchAll(std::vector<FetchingBoard> &boards);
    void checkSlotGotItsOwnFiles(int index, const FetchingBoard &board);

    std::vector<std::unique_ptr<RiggedSlot>> m_slots;
    std::vector<ServedSlot> m_served;
};

void SlotTftp::init()
{
    SKIP_UNLESS_ROOT();
    m_slots = rigSlots(kSlots, kFirmwareSize);
    for (const auto &slot : m_slots)
        QVERIFY2(slot->linked, "could not build the namespaces and veth pairs");
}

void SlotTftp::cleanup()
{
    // The servers go before the slots they serve from.
    m_served.clear();
    m_slots.clear();
}

bool SlotTftp::serveAll()
{
    // The vector is sized once, up front; the lambdas keep references to its elements, so it must
    // not reallocate later.
    m_served.resize(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) {
        ServedSlot &served = m_served[i];
        served.server = std::make_unique<SlotTftpServer>(m_slots[i]->serverConfig(1));
        connect(served.server.get(), &SlotTftpServer::transferEnded, this,
                [&served](const SlotTransfer &transfer) { served.transfers.push_back(transfer); });
        QSignalSpy running(served.server.get(), &SlotTftpServer::running);
        served.server->start();
        // start() may already have emitted running; waiting only while the spy is empty avoids a 5
        // s timeout in that case.
        if (running.isEmpty() && !running.wait(5000))
            return false;
    }
    return true;
}

void SlotTftp::fetchAll(std::vector<FetchingBoard> &boards)
{
    // All clients are started before any is waited on, so the four fetches happen at once.
    for (size_t i = 0; i < boards.size(); ++i)
        boards[i].start(*m_slots[i]);
    for (FetchingBoard &board : boards)
        QTRY_VERIFY_WITH_TIMEOUT(board.client.state() == QProcess::NotRunning, 60000);
}

void SlotTftp::checkSlotGotItsOwnFiles(int index, const FetchingBoard &board)
{
    const RiggedSlot &slot = *m_slots[index];
    QCOMPARE(board.digestOf(QStringLiteral("uboot.bin")), sha256Hex(slot.uboot));
    QCOMPARE(board.digestOf(QStringLiteral("firmware.img")), sha256Hex(slot.firmware));
    // The slot's own server saw both, whole and at once.
    const std::vector<SlotTransfer> &transfers = m_served[index].transfers;
    // transferEnded can arrive after the client has exited, hence the retrying compare.
    QTRY_COMPARE(transfers.size(), size_t(2));
    QCOMPARE(transfers[0].file, QStringLiteral("uboot.bin"));
    QCOMPARE(transfers[0].size, slot.uboot.size());
    QCOMPARE(transfers[1].file, QStringLiteral("firmware.img"));
    QCOMPARE(transfers[1].size, slot.firmware.size());
    for (const SlotTransfer &transfer : transfers) {
        QVERIFY2(transfer.complete, qPrintable(transfer.error));
        QCOMPARE(transfer.retransmits, 0);
        QVERIFY(transfer.elapsedMs >= 0 && transfer.elapsedMs < 30000);
    }
}

void SlotTftp::fourBoardsAtOnceGetTheirOwnFiles()
{
    QVERIFY(serveAll());
    std::vector<FetchingBoard> boards(kSlots);
    fetchAll(boards);
    for (int i = 0; i < kSlots; ++i)
        checkSlotGotItsOwnFiles(i, boards[i]);
}

void SlotTftp::faultFailsItsSlotAlone_data()
{
    QTest::addColumn<int>("faulty");
    QTest::addColumn<bool>("linkLost");
    QTest::addColumn<QString>("error");
    QTest::newRow("firmware missing from the slot's folder") << 1 << false << QStringLiteral("file not found");
    QTest::newRow("board's link lost mid-transfer") << 2 << true << QStringLiteral("board not responding");
}

void SlotTftp::faultFailsItsSlotAlone()
{
    QFETCH(int, faulty);
    QFETCH(bool, linkLost);
    QFETCH(QString, error);
    RiggedSlot &broken = *m_slots[faulty];
    // The file is removed before the server starts.
    if (!linkLost)
        QVERIFY(QFile::remove(broken.folder.filePath(QStringLiteral("firmware.img"))));
    QVERIFY(serveAll());
    if (linkLost) {
        // The board's cable comes out as its server begins the firmware.
        connect(m_served[faulty].server.get(), &SlotTftpServer::transferStarted, this,
                [&broken](const SlotTransfer &transfer) {
                    if (transfer.file == QLatin1String("firmware.img"))
                        broken.board.setLinkUp(QStringLiteral("eth0"), false);
                });
    }
    std::vector<FetchingBoard> boards(kSlots);
    fetchAll(boards);

    for (int i = 0; i < kSlots; ++i) {
        if (i != faulty)
            checkSlotGotItsOwnFiles(i, boards[i]);
    }
    const std::vector<SlotTransfer> &transfers = m_served[faulty].transfers;
    // Allows up to 20 s for the server to give up on the transfer.
    QTRY_COMPARE_WITH_TIMEOUT(transfers.size(), size_t(2), 20000);
    QVERIFY(transfers[0].complete);
    QCOMPARE(transfers[1].file, QStringLiteral("firmware.img"));
    QVERIFY(!transfers[1].complete);
    QCOMPARE(transfers[1].error, error);
    // Retransmits are expected only when the link is lost; a missing file fails without any.
    QCOMPARE(transfers[1].retransmits > 0, linkLost);
    // The board holds either no file (an empty digest) or a partial one.
    QVERIFY(boards[faulty].digestOf(QStringLiteral("firmware.img")) != sha256Hex(broken.firmware));
}

void SlotTftp::leftoverServerInTheSlotIsReplaced()
{
    QVERIFY(serveAll());
    // A second server for slot 1 (a station started again) replaces the
    // first; the other slots' servers, the same program, keep serving.
    SlotTftpServer again(m_slots[0]->serverConfig());
    QSignalSpy failed(m_served[0].server.get(), &SlotTftpServer::failed);
    QSignalSpy running(&again, &SlotTftpServer::running);
    again.start();
    QVERIFY(running.wait(5000));
    // The replaced server reports failed exactly once and then no longer runs.
    QCOMPARE(failed.count(), 1);
    QVERIFY(!m_served[0].server->isRunning());
    for (size_t i = 1; i < m_served.size(); ++i)
        QVERIFY(m_served[i].server->isRunning());
}

QTEST_MAIN(SlotTftp)
#include "tst_slottftp.moc"
