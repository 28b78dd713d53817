// TFTP per slot under load: 1, 2, 4 and 8 simulated boards, each in a
// network namespace of its own with the boot loader's same addresses, fetch
// their slot's firmware at once through their slot's atftpd. Prints what
// each slot's server saw: time, size, retransmits. Root only.
//
//   build/bench/bench_slottftp [FIRMWARE_MIB=8]

#include "SimProcess.h"
#include "SlotRig.h"
#include "SlotTftpServer.h"
#include "StationPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>

namespace {
// One simulated board's set: its TFTP server, its simulator process and its console. firmware
// stays empty until the server reports a finished transfer of firmware.img.
struct Slot {
    std::unique_ptr<SlotTftpServer> server;
    SimProcess sim;
    StationPeer console;
    std::optional<SlotTransfer> firmware;
};

// Steps run in order, and the && chain stops at the first one that fails: wait up to 5 s for the
// server to run, start the simulator inside the slot's namespace, open its console, power it on,
// then wait up to 10 s for the boot menu.
bool startSlot(Slot &slot, const RiggedSlot &rigged)
{
    slot.server = std::make_unique<SlotTftpServer>(rigged.serverConfig());
    // The lambda holds slot by reference, so the Slot must not move while its server lives. served
    // in runRound is sized once and never grows, which keeps those addresses fixed.
    QObject::connect(slot.server.get(), &SlotTftpServer::transferEnded, [&slot](const SlotTransfer &transfer) {
        if (transfer.file == QLatin1String("firmware.img"))
            slot.firmware = transfer;
    });
    // The spy is made before start(), so a running signal emitted inside start() is still caught.
    QSignalSpy running(slot.server.get(), &SlotTftpServer::running);
    slot.server->start();
    // Every board is given the same server address; only the separate namespaces keep the slots
    // apart.
    const QStringList sim{QStringLiteral(KV_BOARD_SIM), QStringLiteral("--no-pace"), QStringLiteral("--countdown"),
                          QStringLiteral("60000"), QStringLiteral("--tftp-server"), QStringLiteral("10.10.10.3"),
                          QStringLiteral("--tftp-timeout"), QStringLiteral("500")};
    return running.wait(5000) && slot.sim.start(rigged.board.wrap(sim), QStringLiteral("ip"))
           && slot.console.open(slot.sim.portPath()) && slot.sim.command(QStringLiteral("power on")).startsWith("ok")
           && slot.console.expect("Please choose the operation", 10000);
}

// One round: every board asks for its firmware at the same moment.
bool runRound(int boards, qsizetype firmwareSize)
{
    // A slot whose link did not come up, or that fails to start, ends the round with false before
    // any board fetches anything.
    const auto rigged = rigSlots(boards, firmwareSize);
    std::vector<Slot> served(boards);
    for (int i = 0; i < boards; ++i) {
        if (!rigged[i]->linked || !startSlot(served[i], *rigged[i]))
            return false;
    }
    QElapsedTimer wall;
    wall.start();
    // Every board reached its menu before this loop, so the keys go out back to back and the
    // fetches overlap.
    for (Slot &slot : served)
        slot.console.send("2y\r\rfirmware.img\r");
    // Consoles are checked in slot order, with up to 120 s each; allDone runs from the first send
    // until the last boot banner is seen.
    for (Slot &slot : served) {
        if (!slot.console.expect("## Booting image at", 120000))
            return false;
    }
    const qint64 allDone = wall.elapsed();
    // The server's report can arrive after the board has booted, so events are pumped for up to 5
    // s per slot until firmware is set.
    for (Slot &slot : served) {
        QDeadlineTimer reported(5000);
        while (!slot.firmware && !reported.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::vector<qint64> times;
    for (int i = 0; i < boards; ++i) {
        const std::optional<SlotTransfer> &firmware = served[i].firmware;
        if (!firmware)
            return false;
        // Rate example: 8388608 bytes in 2000 ms gives 8388608 / 1048576 / 2000 * 1000 = 4.0
        // MiB/s; the max with 1 avoids dividing by zero ms.
        times.push_back(firmware->elapsedMs);
        std::printf("  %d boards  slot %d  %-12s %9lld bytes  %6lld ms  %4.1f MiB/s  retransmits %d  %s\n", boards,
                    i + 1, qPrintable(firmware->file), firmware->size, firmware->elapsedMs,
                    firmware->size / 1048576.0 / std::max<qint64>(1, firmware->elapsedMs) * 1000,
                    firmware->retransmits, firmware->complete ? "complete" : qPrintable(firmware->error));
    }
    // After sorting, the median is times[size / 2], the upper middle for an even count: with 4
    // boards it is the third smallest.
    std::sort(times.begin(), times.end());
    std::printf("%d boards: median %lld ms, worst %lld ms per transfer; all done in %lld ms\n\n", boards,
                times[times.size() / 2], times.back(), allDone);
    std::fflush(stdout);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without root the program exits with 77 before any round runs.
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_slottftp: needs root to create network namespaces and veth pairs\n");
        return 77;
    }
    // The first argument is read as MiB; text that is not a number gives 0.
    const qsizetype firmwareMiB = argc > 1 ? QByteArray(argv[1]).toLongLong() : 8;
    std::printf("Firmware of %lld MiB per slot, each slot's own, fetched at once by the simulated boards\n\n",
                qint64(firmwareMiB));
    // Rounds run with 1, 2, 4 and 8 boards in that order; the first failed round ends the program
    // with 1, and no later round runs.
    for (int boards : {1, 2, 4, 8}) {
        if (!runRound(boards, firmwareMiB * 1024 * 1024)) {
            std::fprintf(stderr, "bench_slottftp: the round of %d boards did not complete\n", boards);
            return 1;
        }
    }
    return 0;
}
