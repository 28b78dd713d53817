#pragma once

// A journal file in a temporary folder for the journal tests, read back
// through a connection of the test's own thread.

#include "IdentityVerdict.h"
#include "Journal.h"
#include "RecordStore.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

class JournalFile {
public:
    JournalFile() : path(folder.filePath(QStringLiteral("journal.sqlite3"))) {}
    ~JournalFile()
    {
        readerDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }

    JournalSettings settings(const QString &station, const QString &lineDatabase = {}) const
    {
        return {path, lineDatabase, station, QStringLiteral("test-1.0")};
    }

    // The file as written so far, through a connection opened on first use.
    QSqlDatabase db()
    {
        if (!readerDb.isValid()) {
            readerDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            readerDb.setDatabaseName(path);
            readerDb.open();
        }
        return readerDb;
    }

    std::optional<JournalRecord> read(const QString &id)
    {
        QString error;
        return readRecord(db(), id, &error);
    }

    // The first value of the first row of `sql`.
    QVariant value(const QString &sql)
    {
        QSqlQuery query(db());
        query.exec(sql);
        return query.next() ? query.value(0) : QVariant();
    }

    QTemporaryDir folder;
    const QString path;

private:
    const QString connection = QStringLiteral("journal-test-reader-%1").arg(quintptr(this));
    QSqlDatabase readerDb;
};

// Asks the journal about a pair and waits for its answer.
inline IdentityVerdict lookUp(Journal &journal, const QString &wan, const QString &sn)
{
    static quint64 nextRequest = 1;
    const quint64 request = nextRequest++;
    QSignalSpy answers(&journal, &Journal::identityChecked);
    journal.lookupIdentity(request, wan, sn);
    for (int wait = 0; wait < 50; ++wait) {
        for (const QList<QVariant> &answer : std::as_const(answers)) {
            if (answer.at(0).toULongLong() == request)
                return answer.at(1).value<IdentityVerdict>();
        }
        answers.wait(200);
    }
    IdentityVerdict none;
    none.allowed = false;
    none.error = QStringLiteral("no answer within 10 s");
    return none;
}
