// The line database's connection string: what is refused, and how each
// value reaches Qt's PostgreSQL driver quoted, so that no value can carry
// another option.

#include "LineConnection.h"
#include "RecordStore.h"

#include <QTemporaryDir>

#include <QtTest>

class TestLineConnection : public QObject {
    Q_OBJECT

private slots:
    void passedOn_data();
    void passedOn();
    void refused_data();
    void refused();
    void ignoredPasswordFileNamed();
    void lineFailureKinds_data();
    void lineFailureKinds();
};

// Each accepted pair comes out as key='value' in the given order, with connect_timeout='2'
// appended unless the string sets its own. Blanks around = and between pairs are dropped.
void TestLineConnection::passedOn_data()
{
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("options");

    QTest::newRow("plain pairs") << "host=db.line port=5432 dbname=kv_journal user=station"
                                 << "host='db.line' port='5432' dbname='kv_journal' user='station' connect_timeout='2'";
    QTest::newRow("blanks around =") << "  host = db.line   dbname =kv  "
                                     << "host='db.line' dbname='kv' connect_timeout='2'";
    QTest::newRow("own connect_timeout kept") << "host=h connect_timeout=5" << "host='h' connect_timeout='5'";
    QTest::newRow("quoted value with a blank") << "dbname='kv journal'"
                                               << "dbname='kv journal' connect_timeout='2'";
    // Inside quotes a backslash escape is kept as written, so \' stays part of the value and does
    // not close it.
    QTest::newRow("escaped quote stays in the value") << R"(dbname='it\'s')"
                                                      << R"(dbname='it\'s' connect_timeout='2')";
    // The host=evil text is inside the quoted dbname and so stays in that value; only user becomes
    // a second option.
    QTest::newRow("an option hidden in a value stays in it")
        << R"(dbname='x\' host=evil' user=a)" << R"(dbname='x\' host=evil' user='a' connect_timeout='2')";
    QTest::newRow("backslash in a bare value") << R"(dbname=a\ b)" << "dbname='a b' connect_timeout='2'";
    QTest::newRow("backslash kept escaped") << R"(dbname='a\\b')" << R"(dbname='a\\b' connect_timeout='2')";
    QTest::newRow("empty quoted value") << "host=h sslmode=''" << "host='h' sslmode='' connect_timeout='2'";
}

void TestLineConnection::passedOn()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, options);
    QString error;
    // Parses and checks the string. On refusal the optional is empty and error says why.
    const std::optional<ConnectionPairs> pairs = parseLineConnection(conninfo, &error);
    QVERIFY2(pairs, qPrintable(error));
    // The quoted form is the one handed on to the driver.
    QCOMPARE(quotedConnectOptions(*pairs), options);
}

void TestLineConnection::refused_data()
{
    QTest::addColumn<QString>("conninfo");
    // because is a piece of text the error message must contain.
    QTest::addColumn<QString>("because");

    // A password is refused whether bare or quoted.
    QTest::newRow("password") << "host=h password=secret" << "password=";
    QTest::newRow("quoted password") << "host=h password='a b'" << "password=";
    // The URI form is refused; only key=value pairs are read.
    QTest::newRow("URI") << "postgresql://station:secret@h/kv" << "key=value";
    QTest::newRow("unclosed quote") << "dbname='kv" << "not closed";
    // A semicolon is refused even inside a quoted value.
    QTest::newRow("semicolon") << "dbname='a;b'" << "';'";
    QTest::newRow("key without value") << "host" << "key=value";
    QTest::newRow("quote in a key") << "ho'st=h" << "key=value";
    // connect_timeout must be whole seconds of at least 1. A value of 0, a fraction, a negative
    // number or a word is each refused with its own message.
    QTest::newRow("connect_timeout 0 waits for ever") << "host=h connect_timeout=0" << "connect_timeout=0";
    QTest::newRow("connect_timeout under a second") << "host=h connect_timeout=0.5" << "at least 1";
    QTest::newRow("negative connect_timeout") << "host=h connect_timeout=-3" << "at least 1";
    QTest::newRow("connect_timeout not a number") << "host=h connect_timeout=soon" << "whole seconds";
}

void TestLineConnection::refused()
{
    QFETCH(QString, conninfo);
    QFETCH(QString, because);
    QString error;
    QVERIFY(!parseLineConnection(conninfo, &error));
    QVERIFY2(error.contains(because), qPrintable(error));
}

// passwordFileProblem takes the conninfo and the connection error text, and returns a hint about
// the passfile it names or an empty string.
void TestLineConnection::ignoredPasswordFileNamed()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("pgpass"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("db:5432:kv:station:secret\n");
    file.close();
    const QString failure = QStringLiteral("line journal: cannot connect: fe_sendauth: no password supplied");
    const QString conninfo = QStringLiteral("host=db passfile=%1").arg(path);

    // Mode 644 makes the file readable by group and others, so with a "no password supplied" error
    // the hint names the file and chmod 600.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                | QFileDevice::ReadOther));
    const QString problem = passwordFileProblem(conninfo, failure);
    QVERIFY2(problem.contains(path) && problem.contains(QStringLiteral("chmod 600")), qPrintable(problem));

    // Mode 600 leaves nothing to report.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(passwordFileProblem(conninfo, failure), QString());
    // A passfile that does not exist is reported by its path.
    QCOMPARE(passwordFileProblem(QStringLiteral("host=db passfile=%1.none").arg(path), failure),
             QStringLiteral("no password file at %1.none").arg(path));
    // Any other connection error gets no hint, even when the file's mode is too open.
    QCOMPARE(passwordFileProblem(conninfo, QStringLiteral("could not connect to server")), QString());
}

void TestLineConnection::lineFailureKinds_data()
{
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<bool>("passing");

    // Passing covers lost connections, serialization failures, disk full, too many connections,
    // locks, server shutdown and I/O errors. Data and schema errors are Permanent, and an empty
    // SQLSTATE counts as passing.
    QTest::newRow("connection lost, no SQLSTATE") << "" << true;
    QTest::newRow("connection failure 08006") << "08006" << true;
    QTest::newRow("serialization failure 40001") << "40001" << true;
    QTest::newRow("disk full 53100") << "53100" << true;
    QTest::newRow("too many connections 53300") << "53300" << true;
    QTest::newRow("lock not available 55P03") << "55P03" << true;
    QTest::newRow("server shutting down 57P01") << "57P01" << true;
    QTest::newRow("I/O error 58030") << "58030" << true;
    QTest::newRow("value too long 22001") << "22001" << false;
    QTest::newRow("unique violation 23505") << "23505" << false;
    QTest::newRow("not null violation 23502") << "23502" << false;
    QTest::newRow("table missing 42P01") << "42P01" << false;
    QTest::newRow("column missing 42703") << "42703" << false;
}

void TestLineConnection::lineFailureKinds()
{
    QFETCH(QString, sqlState);
    QFETCH(bool, passing);
    // The SQLSTATE goes in as the error's native code; the texts and the StatementError type are
    // the same for every row.
    const QSqlError error(QStringLiteral("driver"), QStringLiteral("server"), QSqlError::StatementError, sqlState);
    QCOMPARE(lineFailureKind(error), passing ? LineWrite::Passing : LineWrite::Permanent);
}

QTEST_GUILESS_MAIN(TestLineConnection)
#include "tst_lineconnection.moc"
