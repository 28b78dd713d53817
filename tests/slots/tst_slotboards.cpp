// Simulated boards, each in a network namespace of its own with the boot
// loader's same addresses, fetch their slot's files through their slot's
// server at the same moment and check what they received by its digest.

#include "SimProcess.h"
#include "SlotRig.h"
#include "SlotTftpServer.h"
#include "StationPeer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Four slots. A board told to expect another slot's file takes slot (i + 1) % kSlots, so board 3
// would expect slot 0's file.
constexpr int kSlots = 4;
constexpr qsizetype kFirmwareSize = 1024 * 1024;
// The boot loader's menu prompt; each upgrade waits for it before sending its answers.
const QByteArray kMenu = "Please choose the operation";

// Waits up to 30 s for the text on the peer's console. On failure it reports the last 400 bytes of
// unmatched(). As a QVERIFY2, it returns from the test function that uses it.
#define EXPECT_OUTPUT(peer, text)                                                                                  \
    QVERIFY2((peer).expect(text, 30000),                                                                          \
             qPrintable(QByteArray("missing \"") + (text) + "\" in: " + (peer).unmatched().right(400)))

// The console opens on the simulator's port path, so sim must be started before console.
struct SimulatedBoard {
    SimProcess sim;
    StationPeer console;
};
} // namespace

class SlotBoards : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachBoardChecksItsOwnFiles_data();
    void eachBoardChecksItsOwnFiles();

private:
    // Index i of m_slots and of m_servers belong to the same slot, since init fills both in one
    // loop.
    std::vector<std::unique_ptr<RiggedSlot>> m_slots;
    std::vector<std::unique_ptr<SlotTftpServer>> m_servers;
};

void SlotBoards::init()
{
    SKIP_UNLESS_ROOT();
    m_slots = rigSlots(kSlots, kFirmwareSize);
    for (const auto &slot : m_slots) {
        QVERIFY2(slot->linked, "could not build the namespaces and veth pairs");
        m_servers.push_back(std::make_unique<SlotTftpServer>(slot->serverConfig()));
        // The spy is made before start() so that a running signal emitted during start is not
        // missed.
        QSignalSpy running(m_servers.back().get(), &SlotTftpServer::running);
        m_servers.back()->start();
        QVERIFY(running.wait(5000));
    }
}

void SlotBoards::cleanup()
{
    // The servers are destroyed before the slots they serve from.
    m_servers.clear();
    m_slots.clear();
}

void SlotBoards::eachBoardChecksItsOwnFiles_data()
{
    // A board told to expect another slot's file stands for a board served
    // the wrong slot's file: either way, what arrived is not what it needs.
    QTest::addColumn<int>("wrongUboot");
    // -1 matches no board index, so it means that no board expects a wrong file.
    QTest::addColumn<int>("wrongFirmware");
    QTest::newRow("every board its own files") << -1 << -1;
    // Board 1 expects slot 2's boot loader, while its own server still serves slot 1's.
    QTest::newRow("one board's boot loader not its own") << 1 << -1;
    QTest::newRow("one board's firmware not its own") << -1 << 2;
}

void SlotBoards::eachBoardChecksItsOwnFiles()
{
    QFETCH(int, wrongUboot);
    QFETCH(int, wrongFirmware);
    std::vector<SimulatedBoard> boards(kSlots);
    for (int i = 0; i < kSlots; ++i) {
        // With wrongUboot = 1, board 1 takes *m_slots[2]; every other i takes its own slot.
        const RiggedSlot &expectedUboot = *m_slots[i == wrongUboot ? (i + 1) % kSlots : i];
        const RiggedSlot &expectedFirmware = *m_slots[i == wrongFirmware ? (i + 1) % kSlots : i];
        const QStringList sim{QStringLiteral(KV_BOARD_SIM), QStringLiteral("--no-pace"),
                              QStringLiteral("--countdown"), QStringLiteral("60000"),
                              QStringLiteral("--tftp-server"), QStringLiteral("10.10.10.3"),
                              QStringLiteral("--tftp-timeout"), QStringLiteral("500"),
                              QStringLiteral("--uboot-sha256"), QString::fromLatin1(sha256Hex(expectedUboot.uboot)),
                              QStringLiteral("--firmware-sha256"),
                              QString::fromLatin1(sha256Hex(expectedFirmware.firmware))};
        QVERIFY(boards[i].sim.start(m_slots[i]->board.wrap(sim), QStringLiteral("ip")));
        QVERIFY(boards[i].console.open(boards[i].sim.portPath()));
        // Each board is powered on right after its console opens, so all count down together.
        QCOMPARE(boards[i].sim.command(QStringLiteral("power on")), QStringLiteral("ok power on"));
    }
    // Each upgrade's whole dialogue goes at once: the boot loader reads it as
    // it asks, so all boards transfer together.
    for (const auto &[answers, done] : {std::pair<QByteArray, QByteArray>{"9y\r\ruboot.bin\r", "Copy uboot["},
                                        {"2y\r\rfirmware.img\r", "## Booting image at"}}) {
        // Each board gets its answers before any board is waited on, so the transfers overlap.
        for (SimulatedBoard &board : boards) {
            EXPECT_OUTPUT(board.console, kMenu);
            board.console.send(answers);
        }
        for (SimulatedBoard &board : boards)
            EXPECT_OUTPUT(board.console, done);
    }
    // The byte counts are always those of the board's own slot, even for the faulty boards,
    // because each server serves only its own slot.
    for (int i = 0; i < kSlots; ++i) {
        StationPeer &console = boards[i].console;
        const QByteArray &output = console.output();
        QVERIFY(output.contains("Bytes transferred = " + QByteArray::number(m_slots[i]->uboot.size())));
        QVERIFY(output.contains("Bytes transferred = " + QByteArray::number(m_slots[i]->firmware.size())));
        // Both wrong cases expect the same bad CRC and no kernel, for a wrong boot loader as well
        // as a wrong firmware.
        if (i == wrongUboot || i == wrongFirmware) {
            EXPECT_OUTPUT(console, "Verifying Checksum ... Bad Data CRC\r\nERROR: can't get kernel image!");
        } else {
            EXPECT_OUTPUT(console, "Verifying Checksum ... OK");
            EXPECT_OUTPUT(console, "Starting kernel ...");
        }
    }
}

QTEST_MAIN(SlotBoards)
#include "tst_slotboards.moc"
