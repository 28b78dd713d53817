// The journal with its disk full: resident memory while 1,000 boards go by
// and the local file takes no writes. Each board hands over about 300 KB of
// console output, as a real run does; held in memory, 1,000 of them would
// be 300 MB. The file sits on a 2 MiB tmpfs that a filler file makes full
// (mounting needs root).
//
//   bench_journal_full [BOARDS]    (default 1000)

#include "BenchFigures.h"
#include "Journal.h"
#include "JournalRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

// Runs this thread's event loop for ms milliseconds, so queued signals and timers are handled,
// then returns.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Writes 4 KiB blocks until one is written short or a flush fails, which on the 2 MiB tmpfs
// happens once it is full. If the file cannot be opened, nothing is filled.
void fillUp(const QString &path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    // Flushing after each block makes the failure surface at the block that does not fit, rather
    // than staying in QFile's buffer.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives toInt 0, which max raises to 1.
    const int boards = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1000;
    if (::geteuid() != 0) {
        std::printf("bench_journal_full: needs root to mount a small tmpfs; skipped\n");
        return 0;
    }
    QTemporaryDir mountPoint;
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=2m"), QStringLiteral("tmpfs"),
                                                    mountPoint.path()})
        != 0) {
        std::printf("bench_journal_full: cannot mount a tmpfs; skipped\n");
        return 0;
    }
    // Declared after mountPoint, so on every return after a successful mount the tmpfs is
    // unmounted before QTemporaryDir removes the directory.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint.path()}); });

    QList<QByteArray> chunks;
    // 300 chunks of 1024 bytes make 307,200 bytes per board, the 300 KB each board hands over.
    for (int i = 0; i < 300; ++i)
        chunks.append(QByteArray(1024, char('a' + i % 26)));
    QString lastFailure;
    {
        // The journal lives in this block, so it is destroyed, closing its file, before the
        // unmount guard runs at the end of main.
        Journal journal({mountPoint.filePath(QStringLiteral("journal.sqlite3")), {}, QStringLiteral("bench-1"),
                         QStringLiteral("bench")});
        QObject::connect(&journal, &Journal::localFailure, [&](const QString &message) { lastFailure = message; });
        journal.start();
        // The 200 ms let the journal start and create its file while the tmpfs still has room,
        // before fillUp takes the rest.
        runEventsFor(200);
        fillUp(mountPoint.filePath(QStringLiteral("filler")));

        std::printf("Journal with a full disk: %d boards of %lld console bytes each\n", boards,
                    qint64(chunks.size()) * chunks.constFirst().size());
        std::printf("  %8s %14s\n", "boards", "resident KiB");
        const long startKiB = BenchFigures::residentKiB();
        std::printf("  %8d %14ld\n", 0, startKiB);
        for (int board = 1; board <= boards; ++board) {
            const QString id = journal.openRecord(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A4:5E:60:0C:11:F7"),
                                                  QStringLiteral("KVM411A2026%1").arg(board, 8, 10, QLatin1Char('0')),
                                                  QStringLiteral("00000000"));
            for (const QByteArray &chunk : chunks)
                journal.appendTranscript(id, chunk);
            journal.closeRecord(id, Outcome::fail);
            runEventsFor(5);
            // Prints ten rows over the run, every 100th board for 1000 boards; under 10 boards,
            // boards / 10 is 0, so every board is printed.
            if (board % (boards / 10 > 0 ? boards / 10 : 1) == 0)
                std::printf("  %8d %14ld\n", board, BenchFigures::residentKiB());
        }
        std::printf("  grew %ld KiB over %d boards\n", BenchFigures::residentKiB() - startKiB, boards);
        std::printf("  the station was told: %s\n", qPrintable(lastFailure));
        // Removing the filler frees the tmpfs before the journal is destroyed at the end of the
        // block.
        QFile::remove(mountPoint.filePath(QStringLiteral("filler")));
    }
    return 0;
}
