// A station that opens a record, hands over its console output and a
// failure, says its record's id and "ready" once the journal has had time to
// write them, then waits to be killed.

#include "AwkwardBytes.h"
#include "Journal.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: journal_killed_station JOURNAL-FILE STATION\n");
        return 2;
    }
    Journal journal({args.at(1), {}, args.at(2), QStringLiteral("test-1.0")});
    journal.start();
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"),
                                          QStringLiteral("KVM411A202612160001"), QStringLiteral("00000000"));
    for (int chunk = 0; chunk < 3; ++chunk)
        journal.appendTranscript(id, awkwardBytes());
    journal.addFailure(id, QStringLiteral("升级uboot失败"));

    // The journal promises its writes within a fraction of a second.
    QTimer::singleShot(500, [id] {
        std::printf("%s\nready\n", qPrintable(id));
        std::fflush(stdout);
    });
    return app.exec();
}
