// The board's TFTP client against a real atftpd on loopback.

#include "AtftpdServer.h"
#include "TftpClient.h"

#include <QSignalSpy>
#include <QtTest>

class SimTftpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fetchesWholeFile_data();
    void fetchesWholeFile();
    void missingFileIsServerError();
    void brokenLinkTimesOut_data();
    void brokenLinkTimesOut();

private:
    // One atftpd for every test; each test adds the files it fetches.
    AtftpdServer m_tftp;
};

void SimTftpClient::initTestCase()
{
    QVERIFY(m_tftp.start());
}

void SimTftpClient::fetchesWholeFile_data()
{
    QTest::addColumn<int>("size");
    // Sizes around the 512-byte block edge: 0, 1 and 511 bytes arrive in one block, 512 and 513 in
    // two, and 150000 in 293.
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one short block") << 511;
    QTest::newRow("exactly one block") << 512;
    QTest::newRow("just over one block") << 513;
    QTest::newRow("boot loader sized") << 150000;
}

void SimTftpClient::fetchesWholeFile()
{
    QFETCH(int, size);
    const QString name = QStringLiteral("file-%1.bin").arg(size);
    m_tftp.addFile(name, size);

    TftpClient client;
    client.setServer(QHostAddress::LocalHost, m_tftp.port());
    QSignalSpy blocks(&client, &TftpClient::blockReceived);
    QSignalSpy finished(&client, &TftpClient::finished);
    QSignalSpy timeouts(&client, &TftpClient::timedOut);
    client.fetch(name);
    QVERIFY(finished.wait(5000));
    // finished carries the byte count as its first argument.
    QCOMPARE(finished.first().first().toLongLong(), qint64(size));
    // A file of a whole number of blocks ends with an empty one.
    QCOMPARE(blocks.count(), size / 512 + 1);
    // Block numbers start at 1, so the last one equals the count: 150000 / 512 + 1 = 293.
    QCOMPARE(blocks.last().first().toInt(), size / 512 + 1);
    QCOMPARE(timeouts.count(), 0);
    QVERIFY(!client.isBusy());
}

void SimTftpClient::missingFileIsServerError()
{
    TftpClient client;
    client.setServer(QHostAddress::LocalHost, m_tftp.port());
    QSignalSpy errors(&client, &TftpClient::serverError);
    client.fetch(QStringLiteral("not-there.bin"));
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.first().at(0).toInt(), 1);
    QCOMPARE(errors.first().at(1).toByteArray(), QByteArray("File not found"));
    QVERIFY(!client.isBusy());
}

void SimTftpClient::brokenLinkTimesOut_data()
{
    QTest::addColumn<int>("linkDropsAtBlock"); // 0: down from the start
    QTest::addColumn<bool>("serverListening");
    QTest::newRow("link down from the start") << 0 << true;
    QTest::newRow("link drops mid transfer") << 10 << true;
    // -1 never equals a block number, so the link never drops; the client instead talks to a port
    // that has no server behind it.
    QTest::newRow("no server on the port") << -1 << false;
}

void SimTftpClient::brokenLinkTimesOut()
{
    QFETCH(int, linkDropsAtBlock);
    QFETCH(bool, serverListening);
    constexpr int kRetries = 4;
    m_tftp.addFile(QStringLiteral("big.bin"), 100000);

    TftpClient client;
    quint16 port = m_tftp.port();
    if (!serverListening) {
        // Binding port 0 picks a free port; the socket is destroyed at the end of this block, so
        // nothing listens there when the fetch starts.
        QUdpSocket closed;
        closed.bind(QHostAddress::LocalHost, 0);
        port = closed.localPort();
    }
    client.setServer(QHostAddress::LocalHost, port);
    // A short patience with kRetries retries; exactly kRetries timeouts must come before
    // retriesExhausted, well within the 5 s wait.
    client.setPatience(20, kRetries);
    client.setLinkDown(linkDropsAtBlock == 0);
    // Drops the link as soon as the chosen block is reported, so exactly that many blocks arrive
    // before the timeouts begin.
    connect(&client, &TftpClient::blockReceived, this, [&](int blocks) {
        if (blocks == linkDropsAtBlock)
            client.setLinkDown(true);
    });
    QSignalSpy blocks(&client, &TftpClient::blockReceived);
    QSignalSpy timeouts(&client, &TftpClient::timedOut);
    QSignalSpy exhausted(&client, &TftpClient::retriesExhausted);
    QSignalSpy finished(&client, &TftpClient::finished);
    client.fetch(QStringLiteral("big.bin"));
    QVERIFY(exhausted.wait(5000));
    QCOMPARE(timeouts.count(), kRetries);
    // std::max turns -1 into 0: no blocks when no server answers.
    QCOMPARE(blocks.count(), std::max(0, linkDropsAtBlock));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!client.isBusy());
}

QTEST_GUILESS_MAIN(SimTftpClient)
#include "tst_sim_tftpclient.moc"
