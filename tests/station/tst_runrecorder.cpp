// A board's record and the transfers of its slot's TFTP server: each
// transfer lands in the record of the run that was open when it began, and
// a record closes only once its transfers are over, so it is whole when the
// journal forwards it.

#include "Journal.h"
#include "RecordStore.h"
#include "RunRecorder.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

namespace {
SlotTransfer transfer(int id, const QString &file)
{
    SlotTransfer t;
    t.id = id;
    t.file = file;
    t.size = 1024;
    t.complete = true;
    return t;
}

// One slot's recorder over a real local journal.
struct Recording {
    QTemporaryDir folder;
    std::unique_ptr<Journal> journal;
    std::unique_ptr<RunRecorder> recorder;
    QStringList records; // ids, in the order the runs opened

    Recording()
    {
        JournalSettings settings;
        settings.localPath = folder.filePath(QStringLiteral("journal.sqlite3"));
        settings.station = QStringLiteral("recorder-test");
        journal = std::make_unique<Journal>(settings);
        journal->start();
        recorder = std::make_unique<RunRecorder>(*journal, QStringLiteral("20231107"), 2, [] {
            return RunRecorder::Shown{QStringLiteral("/dev/ttyUSB1"), QStringLiteral("A4:5E:60:0C:11:F7"),
                                      QStringLiteral("KV411A2311070000123")};
        });
    }
    ~Recording() { QSqlDatabase::removeDatabase(QStringLiteral("reader")); }

    void openRun()
    {
        records.append(recorder->recordIdForIdentity(true));
        recorder->runOpened();
    }
    // The run's record as the file holds it now.
    std::optional<JournalRecord> read(int run)
    {
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("reader"))
                              ? QSqlDatabase::database(QStringLiteral("reader"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(folder.filePath(QStringLiteral("journal.sqlite3")));
        QString error;
        return db.open() ? readRecord(db, records.at(run), &error) : std::nullopt;
    }
    // "outcome: file file ... slot N" of the run's record.
    QString state(int run)
    {
        const std::optional<JournalRecord> record = read(run);
        if (!record)
            return QStringLiteral("none");
        QStringList files;
        for (const JournalTransfer &t : record->transfers)
            files.append(t.file);
        return (QStringList{record->outcome + QLatin1Char(':')} + files).join(QLatin1Char(' ')) + QStringLiteral(" slot ")
               + QString::number(record->slot);
    }
};
} // namespace

class TestRunRecorder : public QObject {
    Q_OBJECT
private slots:
    void recordWaitsForItsTransfers_data()
    {
        QTest::addColumn<QString>("story");
        QTest::addColumn<QString>("whileWaiting"); // the first run's record before the story's last step
        QTest::addColumn<QString>("atTheEnd");
        // Steps: open (a run), start N / end N (transfer N), pass (the run
        // ends), over (the server ended), each with its own effect.
        QTest::newRow("transfer ends before the run")
            << "open start1 end1 pass" << "open: uboot.bin slot 2" << "pass: uboot.bin slot 2";
        QTest::newRow("run ends first: the record waits for its transfer")
            << "open start1 pass end1" << "open: slot 2" << "pass: uboot.bin slot 2";
        QTest::newRow("the server ends: the record closes without it")
            << "open start1 pass over" << "open: slot 2" << "pass: slot 2";
        QTest::newRow("the next run's transfer is the next run's")
            << "open start1 pass open start2 end2 end1" << "open: slot 2" << "pass: uboot.bin slot 2";
        QTest::newRow("a transfer between runs belongs to none")
            << "start1 open end1 pass" << "open: slot 2" << "pass: slot 2";
    }
    void recordWaitsForItsTransfers()
    {
        QFETCH(QString, story);
        QFETCH(QString, whileWaiting);
        QFETCH(QString, atTheEnd);
        Recording recording;
        const QStringList steps = story.split(QLatin1Char(' '));
        auto play = [&](const QString &step) {
            if (step == QLatin1String("open"))
                recording.openRun();
            else if (step == QLatin1String("pass"))
                recording.recorder->runEnded(RunEvents::Outcome::Pass);
            else if (step == QLatin1String("over"))
                recording.recorder->transfersOver();
            else if (step.startsWith(QLatin1String("start")))
                recording.recorder->transferStarted(transfer(step.mid(5).toInt(), QStringLiteral("uboot.bin")));
            else
                recording.recorder->transferEnded(transfer(step.mid(3).toInt(), QStringLiteral("uboot.bin")));
        };
        for (qsizetype i = 0; i + 1 < steps.size(); ++i)
            play(steps.at(i));
        // What the recorder asked of the journal is in the file within
        // about 100 ms: a record closed too early would show by then.
        QTest::qWait(500);
        QCOMPARE(recording.state(0), whileWaiting);
        const qint64 beforeLastStep = QDateTime::currentMSecsSinceEpoch();
        play(steps.last());
        QTRY_COMPARE(recording.state(0), atTheEnd);
        // A record that waited for its transfers ends when its run ended.
        if (steps.last() != QLatin1String("pass"))
            QVERIFY(recording.read(0)->endedMs < beforeLastStep);
        if (recording.records.size() > 1)
            QTRY_COMPARE(recording.state(1), QStringLiteral("open: uboot.bin slot 2"));
    }
};

QTEST_MAIN(TestRunRecorder)
#include "tst_runrecorder.moc"
