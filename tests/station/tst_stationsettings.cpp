#include "StationSettings.h"

#include <QtTest>

namespace {

const QStringList defaultArguments{"--daemon", "--no-fork", "--port", "69", "/srv/tftp"};

} // namespace

// Each case writes its own INI text to a fresh file, so no case reads another's
// cached file.
class TestStationSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheUserSettingsFileOnly();
    void deviceCode_data();
    void deviceCode();
    void extraPorts_data();
    void extraPorts();
    void tftpServer_data();
    void tftpServer();
    void refusesArgumentsWithAnOpenQuote();

private:
    std::optional<StationSettings> read(const QByteArray &ini, QString *error);

    QTemporaryDir configHome;
    QTemporaryDir files;
    QString lastFile;
};

void TestStationSettings::initTestCase()
{
    QVERIFY(configHome.isValid() && files.isValid());
    // Before the first QSettings use, which fixes the user's configuration path.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
}

std::optional<StationSettings> TestStationSettings::read(const QByteArray &ini, QString *error)
{
    static int count = 0;
    lastFile = files.filePath(QStringLiteral("station-%1.ini").arg(++count));
    QFile file(lastFile);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    file.write(ini);
    file.close();
    const QSettings settings(lastFile, QSettings::IniFormat);
    return readStationSettings(settings, error);
}

void TestStationSettings::readsTheUserSettingsFileOnly()
{
    const QString path = configHome.filePath(QStringLiteral("kv-station/station.ini"));
    QString error;

    const std::optional<StationSettings> defaults = loadStationSettings(&error);
    QVERIFY(defaults);
    QCOMPARE(defaults->deviceCode, QStringLiteral("00000000"));
    QVERIFY(defaults->extraPorts.isEmpty());
    QCOMPARE(defaults->tftpProgram, QStringLiteral("/usr/sbin/atftpd"));
    QCOMPARE(defaults->tftpArguments, defaultArguments);
    QVERIFY2(!QFile::exists(path), "reading the settings must not write a file");

    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("DeviceCode=1234567\n");
    file.close();
    QVERIFY(!loadStationSettings(&error));
    QVERIFY2(error.contains(path), qPrintable(error));
}

void TestStationSettings::deviceCode_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("code"); // empty when refused
    QTest::addColumn<QString>("asWritten");

    QTest::newRow("absent") << QByteArray("[SerialPorts]\nExtra=/dev/pts/3\n") << "00000000" << "";
    QTest::newRow("empty") << QByteArray("DeviceCode=\n") << "00000000" << "";
    QTest::newRow("zeros") << QByteArray("DeviceCode=00000000\n") << "00000000" << "";
    QTest::newRow("digits") << QByteArray("DeviceCode=12345678\n") << "12345678" << "";
    QTest::newRow("quoted digits") << QByteArray("DeviceCode=\"87654321\"\n") << "87654321" << "";
    QTest::newRow("seven digits") << QByteArray("DeviceCode=1234567\n") << "" << "1234567";
    QTest::newRow("nine digits") << QByteArray("DeviceCode=123456789\n") << "" << "123456789";
    QTest::newRow("a letter") << QByteArray("DeviceCode=1234567a\n") << "" << "1234567a";
    QTest::newRow("leading space") << QByteArray("DeviceCode=\" 12345678\"\n") << "" << " 12345678";
    QTest::newRow("trailing space") << QByteArray("DeviceCode=\"12345678 \"\n") << "" << "12345678 ";
    QTest::newRow("sign") << QByteArray("DeviceCode=+1234567\n") << "" << "+1234567";
    QTest::newRow("comma, read as a list") << QByteArray("DeviceCode=1234,5678\n") << "" << "1234,5678";
    QTest::newRow("other digits than 0-9") << QByteArray("DeviceCode=\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8\n")
                                           << "" << QString::fromUtf8("\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8");
}

void TestStationSettings::deviceCode()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, code);
    QFETCH(QString, asWritten);
    QString error;
    const std::optional<StationSettings> settings = read(ini, &error);
    if (!code.isEmpty()) {
        QVERIFY2(settings, qPrintable(error));
        QCOMPARE(settings->deviceCode, code);
        return;
    }
    QVERIFY(!settings);
    for (const QString &part : {lastFile, QStringLiteral("DeviceCode"), QStringLiteral("eight decimal digits"),
                                QStringLiteral("\"%1\"").arg(asWritten)})
        QVERIFY2(error.contains(part), qPrintable(QStringLiteral("%1 lacks %2").arg(error, part)));
}

void TestStationSettings::extraPorts_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("ports");

    QTest::newRow("absent") << QByteArray("DeviceCode=12345678\n") << QStringList{};
    QTest::newRow("empty") << QByteArray("[SerialPorts]\nExtra=\n") << QStringList{};
    QTest::newRow("one") << QByteArray("[SerialPorts]\nExtra=/dev/pts/3\n") << QStringList{"/dev/pts/3"};
    QTest::newRow("several") << QByteArray("[SerialPorts]\nExtra=/dev/pts/3, /tmp/ttyV0,/dev/ttyNET1\n")
                             << QStringList{"/dev/pts/3", "/tmp/ttyV0", "/dev/ttyNET1"};
}

void TestStationSettings::extraPorts()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, ports);
    QString error;
    const std::optional<StationSettings> settings = read(ini, &error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->extraPorts, ports);
}

void TestStationSettings::tftpServer_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("absent") << QByteArray("DeviceCode=12345678\n") << "/usr/sbin/atftpd" << defaultArguments;
    QTest::newRow("empty program") << QByteArray("[TftpServer]\nProgram=\n") << "/usr/sbin/atftpd" << defaultArguments;
    QTest::newRow("other program, default arguments")
        << QByteArray("[TftpServer]\nProgram=in.tftpd\n") << "in.tftpd" << defaultArguments;
    QTest::newRow("no arguments") << QByteArray("[TftpServer]\nArguments=\n") << "/usr/sbin/atftpd" << QStringList{};
    QTest::newRow("single quotes keep a blank")
        << QByteArray("[TftpServer]\nArguments=--daemon --no-fork '/srv/line 2'\n")
        << "/usr/sbin/atftpd" << QStringList{"--daemon", "--no-fork", "/srv/line 2"};
    QTest::newRow("double quotes, escaped for the file")
        << QByteArray("[TftpServer]\nArguments=\"--daemon \\\"/srv/line 2\\\"\"\n")
        << "/usr/sbin/atftpd" << QStringList{"--daemon", "/srv/line 2"};
    QTest::newRow("comma in an argument")
        << QByteArray("[TftpServer]\nArguments=--daemon --mcast-addr 239.239.239.0-255,239.239.240.0\n")
        << "/usr/sbin/atftpd" << QStringList{"--daemon", "--mcast-addr", "239.239.239.0-255,239.239.240.0"};
}

void TestStationSettings::tftpServer()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QString error;
    const std::optional<StationSettings> settings = read(ini, &error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->tftpProgram, program);
    QCOMPARE(settings->tftpArguments, arguments);
}

void TestStationSettings::refusesArgumentsWithAnOpenQuote()
{
    QString error;
    QVERIFY(!read("[TftpServer]\nArguments=--daemon '/srv/tftp\n", &error));
    for (const QString &part : {lastFile, QStringLiteral("TftpServer/Arguments"), QStringLiteral("\"--daemon '/srv/tftp\"")})
        QVERIFY2(error.contains(part), qPrintable(QStringLiteral("%1 lacks %2").arg(error, part)));
}

QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
