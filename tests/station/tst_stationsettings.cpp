/*
 * Tests loadStationSettings and the helpers that turn its result into station, slot and journal
 * configuration. initTestCase points XDG_CONFIG_HOME and XDG_CONFIG_DIRS at two temporary folders
 * before QSettings is first used. Each case writes a PC-wide file and a user file there through
 * load, which then calls the real loader; cleanup removes both files, so no case sees another's.
 * Data-driven cases cover the order in which settings files are read for various XDG values, the
 * defaults, how the user file overrides the PC-wide one, refusals whose message names the faulty
 * file and key, each accepted value, the notes about starting the TFTP server, and which server
 * each slot gets.
 */
#include "StationSettings.h"
#include "TftpServerProblems.h"

#include <QtTest>

#include <unistd.h>

namespace {

// The TFTP arguments expected whenever neither Arguments nor Interface is set: only the default
// folder /srv/tftp.
const QStringList defaultArguments{"/srv/tftp"};

// How badFiles places the user file: as written text, as a folder at the file's path, or as text
// its owner cannot read.
enum class Shape { Text, Folder, Unreadable };

} // namespace

// Registers Shape so it can be the type of a QTest data column.
Q_DECLARE_METATYPE(Shape)

// Every case goes through the real loader: the PC-wide file and the user's
// file sit where Qt looks for them, in temporary folders named by
// XDG_CONFIG_DIRS and XDG_CONFIG_HOME, so the machine's own /etc is never read.
class TestStationSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void looksInTheXdgFolders();
    void xdgEnvironments_data();
    void xdgEnvironments();
    void tftpStartNotes_data();
    void tftpStartNotes();
    void defaults_data();
    void defaults();
    void twoLevels_data();
    void twoLevels();
    void badFiles_data();
    void badFiles();
    void values_data();
    void values();
    void slotServers_data();
    void slotServers();

private:
    void write(const QString &path, const QByteArray &ini);
    std::optional<StationSettings> load(const QByteArray &systemIni, const QByteArray &userIni, QString *error);

    QTemporaryDir configHome;
    QTemporaryDir configDirs;
    QString systemFile;
    QString userFile;
};

void TestStationSettings::initTestCase()
{
    QVERIFY(configHome.isValid() && configDirs.isValid());
    // Before the first QSettings use, which fixes where Qt looks.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configDirs.path()));
    // These are the paths QSettings derives for organisation kv-station and application station in
    // IniFormat; looksInTheXdgFolders checks that they match.
    systemFile = configDirs.filePath(QStringLiteral("kv-station/station.ini"));
    userFile = configHome.filePath(QStringLiteral("kv-station/station.ini"));
}

void TestStationSettings::cleanup()
{
    for (const QString &path : {systemFile, userFile}) {
        // Owner read and write are restored in case badFiles took read away; remove handles a file
        // and removeRecursively a folder standing at the path, and both do nothing harmful when
        // the path is absent.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path);
        QDir(path).removeRecursively();
    }
}

// Writes a settings file; empty text writes none. QSettings keeps files it has
// read and reads one again only when its size or time has changed, so each
// file written here gets a time of its own.
void TestStationSettings::write(const QString &path, const QByteArray &ini)
{
    if (ini.isEmpty())
        return;
    // The counter is shared by every call, so each file written during the run gets a distinct
    // modification time.
    static int written = 0;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(ini), ini.size());
    QVERIFY(file.flush());
    // Times start an hour in the past and step one second per file: the first file gets now minus
    // 3599 s and the second now minus 3598 s, so no two files share a time and none lies in the
    // future.
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 + ++written),
                             QFileDevice::FileModificationTime));
}

std::optional<StationSettings> TestStationSettings::load(const QByteArray &systemIni, const QByteArray &userIni,
                                                         QString *error)
{
    write(systemFile, systemIni);
    write(userFile, userIni);
    // Empty text writes no file, so the loader sees only the files a row supplies.
    return loadStationSettings(error);
}

// Where QSettings itself keeps its system and user scopes' files.
void TestStationSettings::looksInTheXdgFolders()
{
    QStringList scopeFiles;
    // QSettings itself is asked for its file names, so the expected paths follow Qt's own rule
    // rather than a copy of it.
    for (const QSettings::Scope scope : {QSettings::SystemScope, QSettings::UserScope})
        scopeFiles.append(QSettings(QSettings::IniFormat, scope, QStringLiteral("kv-station"), QStringLiteral("station")).fileName());
    QCOMPARE(scopeFiles, QStringList({systemFile, userFile}));
    // stationSettingsFiles must list the same files in the same order, the PC-wide file first.
    QCOMPARE(stationSettingsFiles(), scopeFiles);
}

// Which files are read, in which order, for the environments a station PC
// meets: the ones a later file overrides come first.
void TestStationSettings::xdgEnvironments_data()
{
    QTest::addColumn<QString>("configDirs");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QStringList>("folders"); // each with kv-station/station.ini

    const QString home = QStringLiteral("/home/op");
    // Unset and empty values both fall back to /etc/xdg and the home folder's .config.
    QTest::newRow("unset") << QString() << QString() << QStringList{"/etc/xdg", "/home/op/.config"};
    QTest::newRow("empty") << "" << "" << QStringList{"/etc/xdg", "/home/op/.config"};
    QTest::newRow("KDE Plasma") << "/home/op/.config/kdedefaults:/etc/xdg" << ""
                                << QStringList{"/etc/xdg", "/home/op/.config/kdedefaults", "/home/op/.config"};
    // XDG_CONFIG_DIRS lists its most important folder first, so the expected order is reversed:
    // that folder comes last among them, just before the user's folder, which overrides all of
    // them.
    QTest::newRow("several, the first counts most")
        << "/etc/xdg/xdg-ubuntu:/usr/share/upstart/xdg:/etc/xdg" << "/home/op/conf"
        << QStringList{"/etc/xdg", "/usr/share/upstart/xdg", "/etc/xdg/xdg-ubuntu", "/home/op/conf"};
    // The entries xdg and relative are not absolute and are dropped, as is the empty entry between
    // the colons; /etc/xdg/ with its trailing slash counts as /etc/xdg and appears once, and the
    // relative XDG_CONFIG_HOME falls back to /home/op/.config.
    QTest::newRow("relative and empty entries left out, repeats once")
        << "xdg::/etc/xdg/:/etc/xdg" << "relative" << QStringList{"/etc/xdg", "/home/op/.config"};
}

void TestStationSettings::xdgEnvironments()
{
    QFETCH(QString, configDirs);
    QFETCH(QString, configHome);
    QFETCH(QStringList, folders);
    QStringList files;
    for (const QString &folder : folders)
        files.append(folder + QStringLiteral("/kv-station/station.ini"));
    // The home folder is passed in, so these rows do not depend on the user who runs the test.
    QCOMPARE(xdgSettingsFiles(configDirs, configHome, QStringLiteral("/home/op")), files);
}

void TestStationSettings::tftpStartNotes_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("notes");

    // The note counts must match, and each expected text must be contained in the note at the same
    // position; the every-interface note appears only for the launcher with no Interface.
    QTest::newRow("the launcher on every interface, no folder")
        << QByteArray("[TftpServer]\nFolder=/nonexistent/tftp\n")
        << QStringList{"/nonexistent/tftp does not exist", "listens on every network interface"};
    QTest::newRow("the launcher on one interface")
        << QByteArray("[TftpServer]\nFolder=/nonexistent/tftp\nInterface=enp2s0\n")
        << QStringList{"/nonexistent/tftp does not exist"};
    QTest::newRow("another server") << QByteArray("[TftpServer]\nProgram=/usr/sbin/atftpd\nFolder=/nonexistent\n")
                                    << QStringList{"/nonexistent does not exist"};
    // With Arguments written by hand, no note is given at all, not even about the folder named
    // inside them.
    QTest::newRow("arguments set by hand")
        << QByteArray("[TftpServer]\nProgram=/usr/sbin/atftpd\nArguments=--port 6969 /nonexistent\n")
        << QStringList{};
}

void TestStationSettings::tftpStartNotes()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, notes);
    QString error;
    // The PC-wide file holds a valid device code, so the load succeeds and only the TFTP keys
    // vary.
    const std::optional<StationSettings> settings = load("DeviceCode=20261216\n", ini, &error);
    QVERIFY2(settings, qPrintable(error));
    const QStringList said = ::tftpStartNotes(*settings);
    QCOMPARE(said.size(), notes.size());
    for (int i = 0; i < notes.size(); ++i)
        QVERIFY2(said.at(i).contains(notes.at(i)), qPrintable(said.at(i)));
}

// The package's commented example, as the PC-wide file a station PC starts
// from: every key it holds is known and of the right form, and holds the
// defaults.
QByteArray exampleFile()
{
    // KV_EXAMPLE_SETTINGS is a path given as a macro; if the file cannot be opened the result is
    // empty, and the example row then behaves like the row without a PC-wide file.
    QFile example(QStringLiteral(KV_EXAMPLE_SETTINGS));
    return example.open(QIODevice::ReadOnly) ? example.readAll() : QByteArray();
}

void TestStationSettings::defaults_data()
{
    QTest::addColumn<QByteArray>("systemIni");
    QTest::newRow("no PC-wide file") << QByteArray();
    QTest::newRow("the package's example as the PC-wide file") << exampleFile();
}

void TestStationSettings::defaults()
{
    QFETCH(QByteArray, systemIni);
    QString error;
    // The device code comes from the user file, because the example keeps its own commented out.
    const std::optional<StationSettings> settings = load(systemIni, "DeviceCode=20261216\n", &error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->deviceCode, QStringLiteral("20261216"));
    QVERIFY(settings->extraPorts.isEmpty());
    QCOMPARE(settings->tftpProgram, kTftpLauncher);
    QCOMPARE(settings->tftpArguments, defaultArguments);
    QCOMPARE(settings->tftpInterface, QString());
    QCOMPARE(settings->tftpFolder, QStringLiteral("/srv/tftp"));
    // Without a Station key, the journal's station name is the machine's host name.
    QCOMPARE(settings->journalStation, QSysInfo::machineHostName());
    QCOMPARE(settings->journalDatabase, QString());
    QCOMPARE(settings->refuseReusedIdentity, true);
    QCOMPARE(settings->logMaxLines, 10000);
    QCOMPARE(stationConfig(*settings).logMaxLines, 10000);
    // This is checked only when no PC-wide text was given, since otherwise write created the file.
    if (systemIni.isEmpty())
        QVERIFY2(!QFile::exists(systemFile), "reading the settings must not write a file");
}

void TestStationSettings::twoLevels_data()
{
    QTest::addColumn<QByteArray>("systemIni");
    QTest::addColumn<QByteArray>("userIni");
    QTest::addColumn<QString>("deviceCode"); // empty when refused
    QTest::addColumn<QString>("faultyFile"); // "system" or "user" when refused

    QTest::newRow("the user's key overrides")
        << QByteArray("DeviceCode=11111111\n[ConsoleLog]\nMaxLines=500\n") << QByteArray("DeviceCode=22222222\n")
        << "22222222" << "";
    QTest::newRow("the PC-wide key alone") << QByteArray("DeviceCode=11111111\n") << QByteArray("[Journal]\nStation=line-2\n")
                                           << "11111111" << "";
    // A DeviceCode the user overrides is not checked in the PC-wide file, while a bad MaxLines
    // there is refused, as the next row shows.
    QTest::newRow("the user's key hides a bad PC-wide one")
        << QByteArray("DeviceCode=1111\n") << QByteArray("DeviceCode=22222222\n") << "22222222" << "";
    QTest::newRow("bad value in the PC-wide file")
        << QByteArray("DeviceCode=11111111\n[ConsoleLog]\nMaxLines=0\n") << QByteArray("DeviceCode=22222222\n") << ""
        << "system";
    QTest::newRow("bad value in the user's file")
        << QByteArray("DeviceCode=11111111\n[ConsoleLog]\nMaxLines=500\n") << QByteArray("[ConsoleLog]\nMaxLines=-5\n")
        << "" << "user";
    QTest::newRow("bad device code in the user's file")
        << QByteArray("DeviceCode=11111111\n") << QByteArray("DeviceCode=2222\n") << "" << "user";
    // Its DeviceCode is commented out until the administrator sets it: the
    // refusal says where.
    QTest::newRow("the package's example alone") << exampleFile() << QByteArray() << "" << "where";
    // An unknown key is refused even in the PC-wide file, and even when the user file is valid.
    QTest::newRow("unknown key in the PC-wide file")
        << QByteArray("DeviceCode=11111111\n[Journal]\nStaton=line-2\n") << QByteArray("DeviceCode=22222222\n") << ""
        << "system";
}

void TestStationSettings::twoLevels()
{
    QFETCH(QByteArray, systemIni);
    QFETCH(QByteArray, userIni);
    QFETCH(QString, deviceCode);
    QFETCH(QString, faultyFile);
    QString error;
    const std::optional<StationSettings> settings = load(systemIni, userIni, &error);
    if (!deviceCode.isEmpty()) {
        QVERIFY2(settings, qPrintable(error));
        QCOMPARE(settings->deviceCode, deviceCode);
        // Only accepted rows reach this point; 500 is expected exactly when the PC-wide text sets
        // MaxLines.
        QCOMPARE(settings->logMaxLines, systemIni.contains("MaxLines") ? 500 : 10000);
        // Only the user file of "the PC-wide key alone" sets Station.
        QCOMPARE(settings->journalStation, userIni.contains("Station") ? "line-2" : QSysInfo::machineHostName());
        return;
    }
    QVERIFY(!settings);
    // The example leaves DeviceCode unset, so the refusal must tell where to set it: the PC-wide
    // file's path.
    if (faultyFile == QLatin1String("where")) {
        QVERIFY2(error.contains(QStringLiteral("Set it, eight decimal digits, such as 20261216, in %1").arg(systemFile)),
                 qPrintable(error));
        return;
    }
    const QString named = faultyFile == QLatin1String("system") ? systemFile : userFile;
    const QString other = faultyFile == QLatin1String("system") ? userFile : systemFile;
    // The message must name the faulty file and not the other one, so only the file that needs
    // editing is pointed to.
    QVERIFY2(error.contains(named) && !error.contains(other), qPrintable(error));
}

void TestStationSettings::badFiles_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<QStringList>("mentions"); // besides the file's path

    const QString codeForm = QStringLiteral("eight decimal digits");
    const QByteArray code = "DeviceCode=12345678\n";

    QTest::newRow("unknown key") << code + "[TftpServer]\nProgramm=/usr/sbin/atftpd\n" << Shape::Text
                                 << QStringList{"\"TftpServer/Programm\""};
    QTest::newRow("misspelt case") << QByteArray("devicecode=12345678\n") << Shape::Text << QStringList{"\"devicecode\""};
    QTest::newRow("empty key") << code + "=1\n" << Shape::Text << QStringList{"\"\""};
    // The message for a missing DeviceCode points at the PC-wide file as the place to set it,
    // although only the user file is written.
    QTest::newRow("DeviceCode missing") << QByteArray("[ConsoleLog]\nMaxLines=10\n") << Shape::Text
                                        << QStringList{"DeviceCode", codeForm, systemFile};
    // Refused device codes as written in the file, and as read from it.
    const QList<std::pair<QByteArray, QString>> badCodes{
        {"", ""},
        {"1234567", "1234567"},
        {"123456789", "123456789"},
        {"\"12345678\\n\"", "12345678\n"},
        {"1234567a", "1234567a"},
        {"\"12345678 \"", "12345678 "},
        {"+1234567", "+1234567"},
        {"1234,5678", "1234,5678"}, // read as a list
        {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8", // other digits than 0-9
         QString::fromUtf8("\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8")},
    };
    // Rows are named after the value as written, but the message must quote it as read; the quoted
    // rows therefore expect the quotes removed and the escaped n turned into a newline.
    for (const auto &[written, read] : badCodes)
        QTest::addRow("DeviceCode=%s", written.constData())
            << "DeviceCode=" + written + "\n" << Shape::Text
            << QStringList{"DeviceCode", codeForm, QStringLiteral("\"%1\"").arg(read)};
    // A directory is made at the user file's path, and no text is written because the row's ini is
    // empty.
    QTest::newRow("a folder in place of the file") << QByteArray() << Shape::Folder << QStringList{"cannot be read"};
    QTest::newRow("format error") << code + "[TftpServer\nProgram=/usr/sbin/atftpd\n" << Shape::Text
                                  << QStringList{"INI"};
    // QSettings passes over such a line without a word.
    QTest::newRow("line without =") << code + "[ConsoleLog]\nMaxLines 500\n" << Shape::Text
                                    << QStringList{"line 3", "\"MaxLines 500\"", "key=value"};
    // The valid device code is written first; badFiles then removes the file's read permission.
    QTest::newRow("unreadable file") << code << Shape::Unreadable << QStringList{"cannot be read"};
    // Slots must be numbered from 1 without gaps, and the message names the slot that is absent.
    QTest::newRow("slot after a gap") << code + "[Slot1]\nPort=/dev/ttyUSB0\n[Slot3]\nPort=/dev/ttyUSB2\n" << Shape::Text
                                      << QStringList{"Slot3/Port", "slot 2 is missing"};
    QTest::newRow("slot interface without its port") << code + "[Slot1]\nInterface=enx0\n" << Shape::Text
                                                     << QStringList{"Slot1/Interface", "Slot1/Port"};
    QTest::newRow("two slots on one port")
        << code + "[Slot1]\nPort=/dev/ttyUSB0\n[Slot2]\nPort=/dev/ttyUSB0\n" << Shape::Text
        << QStringList{"Slot2/Port", "/dev/ttyUSB0", "a port of its own"};
    QTest::newRow("two slots on one interface")
        << code + "[Slot1]\nPort=/dev/ttyUSB0\nInterface=enx1\n[Slot2]\nPort=/dev/ttyUSB1\nInterface=enx1\n"
        << Shape::Text << QStringList{"Slot2/Interface", "enx1", "an interface of its own"};
    QTest::newRow("boolean not true or false") << code + "[Journal]\nRefuseReusedIdentity=yes\n" << Shape::Text
                                               << QStringList{"Journal/RefuseReusedIdentity", "\"yes\"", "true or false"};
    QTest::newRow("boolean blank") << code + "[Journal]\nRefuseReusedIdentity=\n" << Shape::Text
                                   << QStringList{"Journal/RefuseReusedIdentity", "true or false"};
    // Zero, a negative number, trailing text, exponent form, a value beyond the int range and a
    // blank are all refused; values_data accepts 2147483647 as the largest.
    for (const char *lines : {"0", "-1", "12x", "1e3", "99999999999", ""})
        QTest::addRow("MaxLines \"%s\"", lines) << code + "[ConsoleLog]\nMaxLines=" + lines + "\n" << Shape::Text
                                                << QStringList{"ConsoleLog/MaxLines", QStringLiteral("\"%1\"").arg(lines),
                                                               "a whole number from 1"};
    QTest::newRow("TFTP arguments with an open quote") << code + "[TftpServer]\nArguments=--daemon '/srv/tftp\n"
                                                       << Shape::Text
                                                       << QStringList{"TftpServer/Arguments", "\"--daemon '/srv/tftp\""};
}

void TestStationSettings::badFiles()
{
    QFETCH(QByteArray, ini);
    QFETCH(Shape, shape);
    QFETCH(QStringList, mentions);
    if (shape == Shape::Unreadable && geteuid() == 0)
        QSKIP("root reads a file whatever its permissions");
    if (shape == Shape::Folder)
        QVERIFY(QDir().mkpath(userFile));
    write(userFile, ini);
    if (shape == Shape::Unreadable)
        QVERIFY(QFile::setPermissions(userFile, QFile::WriteOwner));

    QString error;
    QVERIFY(!loadStationSettings(&error));
    // Every message must also name the user file, the only file these rows write.
    for (const QString &part : mentions + QStringList(userFile))
        QVERIFY2(error.contains(part), qPrintable(QStringLiteral("%1 lacks %2").arg(error, part)));
}

void TestStationSettings::values_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("device code") << QByteArray("DeviceCode=00000000\n") << "deviceCode" << QVariant("00000000");
    // The INI reader removes the quotes around the value.
    QTest::newRow("quoted device code") << QByteArray("DeviceCode=\"87654321\"\n") << "deviceCode" << QVariant("87654321");
    QTest::newRow("no extra ports") << QByteArray("[SerialPorts]\nExtra=\n") << "extraPorts" << QVariant(QStringList{});
    QTest::newRow("one extra port") << QByteArray("[SerialPorts]\nExtra=/dev/pts/3\n") << "extraPorts"
                                    << QVariant(QStringList{"/dev/pts/3"});
    // The list is split at commas, and the blank after a comma is dropped.
    QTest::newRow("several extra ports") << QByteArray("[SerialPorts]\nExtra=/dev/pts/3, /tmp/ttyV0,/dev/ttyNET1\n")
                                         << "extraPorts" << QVariant(QStringList{"/dev/pts/3", "/tmp/ttyV0", "/dev/ttyNET1"});
    // An empty Program falls back to the launcher.
    QTest::newRow("empty program") << QByteArray("[TftpServer]\nProgram=\n") << "tftpProgram" << QVariant(kTftpLauncher);
    QTest::newRow("other program") << QByteArray("[TftpServer]\nProgram=in.tftpd\n") << "tftpProgram" << QVariant("in.tftpd");
    QTest::newRow("other program, default arguments")
        << QByteArray("[TftpServer]\nProgram=in.tftpd\n") << "tftpArguments" << QVariant(defaultArguments);
    // Interface puts --interface and its name before the folder in the launcher's arguments.
    QTest::newRow("board-facing interface") << QByteArray("[TftpServer]\nInterface=enp2s0\n") << "tftpArguments"
                                            << QVariant(QStringList{"--interface", "enp2s0", "/srv/tftp"});
    QTest::newRow("interface and folder")
        << QByteArray("[TftpServer]\nInterface=enx00e04c680001\nFolder=/srv/line 2\n") << "tftpArguments"
        << QVariant(QStringList{"--interface", "enx00e04c680001", "/srv/line 2"});
    // Written Arguments replace the derived ones entirely, so Interface adds nothing here.
    QTest::newRow("arguments set: used as written, not the launcher's")
        << QByteArray("[TftpServer]\nInterface=enp2s0\nArguments=--port 6969 /srv/x\n") << "tftpArguments"
        << QVariant(QStringList{"--port", "6969", "/srv/x"});
    QTest::newRow("no arguments") << QByteArray("[TftpServer]\nArguments=\n") << "tftpArguments" << QVariant(QStringList{});
    QTest::newRow("single quotes keep a blank")
        << QByteArray("[TftpServer]\nArguments=--daemon --no-fork '/srv/line 2'\n") << "tftpArguments"
        << QVariant(QStringList{"--daemon", "--no-fork", "/srv/line 2"});
    QTest::newRow("double quotes, escaped for the file")
        << QByteArray("[TftpServer]\nArguments=\"--daemon \\\"/srv/line 2\\\"\"\n") << "tftpArguments"
        << QVariant(QStringList{"--daemon", "/srv/line 2"});
    // A bare comma would make QSettings read a list; the argument must still come back whole.
    QTest::newRow("comma in an argument")
        << QByteArray("[TftpServer]\nArguments=--daemon --mcast-addr 239.239.239.0-255,239.239.240.0\n")
        << "tftpArguments" << QVariant(QStringList{"--daemon", "--mcast-addr", "239.239.239.0-255,239.239.240.0"});
    QTest::newRow("station name") << QByteArray("[Journal]\nStation=\"line 2, bench 3\"\n") << "journalStation"
                                  << QVariant("line 2, bench 3");
    // A blank Station falls back to the host name, as if the key were unset.
    QTest::newRow("blank station name") << QByteArray("[Journal]\nStation=\n") << "journalStation"
                                        << QVariant(QSysInfo::machineHostName());
    QTest::newRow("database") << QByteArray("[Journal]\nDatabase=host=db1 dbname=line user=station\n")
                              << "journalDatabase" << QVariant("host=db1 dbname=line user=station");
    QTest::newRow("reused identity allowed") << QByteArray("[Journal]\nRefuseReusedIdentity=false\n")
                                             << "refuseReusedIdentity" << QVariant(false);
    QTest::newRow("reused identity refused") << QByteArray("[Journal]\nRefuseReusedIdentity=true\n")
                                             << "refuseReusedIdentity" << QVariant(true);
    // requireLine is read through journalSettings rather than from StationSettings, as the fields
    // table in values shows.
    QTest::newRow("line not required by default") << QByteArray("[Journal]\n") << "requireLine" << QVariant(false);
    QTest::newRow("line required") << QByteArray("[Journal]\nRequireLine=true\n") << "requireLine" << QVariant(true);
    QTest::newRow("one log line") << QByteArray("[ConsoleLog]\nMaxLines=1\n") << "logMaxLines" << QVariant(1);
    QTest::newRow("many log lines") << QByteArray("[ConsoleLog]\nMaxLines=2147483647\n") << "logMaxLines"
                                    << QVariant(2147483647);
}

// Each value in the user's file, over a PC-wide file that holds the device code.
void TestStationSettings::values()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QString error;
    const std::optional<StationSettings> settings = load("DeviceCode=20261216\n", ini, &error);
    QVERIFY2(settings, qPrintable(error));
    // Each column name maps to the loaded value, so one row checks one field; requireLine comes
    // through journalSettings with the station name "test".
    const QHash<QString, QVariant> fields{
        {"deviceCode", settings->deviceCode},         {"extraPorts", settings->extraPorts},
        {"tftpProgram", settings->tftpProgram},       {"tftpArguments", settings->tftpArguments},
        {"journalStation", settings->journalStation}, {"journalDatabase", settings->journalDatabase},
        {"refuseReusedIdentity", settings->refuseReusedIdentity}, {"logMaxLines", settings->logMaxLines},
        {"requireLine", journalSettings(*settings, QStringLiteral("test")).requireLine}};
    // An unknown field name yields an invalid QVariant and so fails the comparison.
    QCOMPARE(fields.value(field), value);
    // For every row, stationConfig must carry MaxLines over unchanged.
    QCOMPARE(stationConfig(*settings).logMaxLines, settings->logMaxLines);
}

// Which TFTP server serves each slot's board: its own, through its own
// interface and folder, or the station's, started once.
void TestStationSettings::slotServers_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("servers"); // per slot

    // Every slot row shares the TFTP Folder and SlotHelper given here; a slot's own Folder
    // overrides the shared folder, as Slot2 in the next row shows.
    const QByteArray head = "DeviceCode=12345678\n[TftpServer]\nFolder=/srv/kv\nSlotHelper=/opt/kv-slot-tftp\n";
    QTest::newRow("no slots") << head << QStringList{};
    QTest::newRow("every slot its own interface")
        << head + "[Slot1]\nPort=/dev/ttyUSB0\nInterface=enx1\n[Slot2]\nPort=/dev/ttyUSB1\nInterface=enx2\n"
                  "Folder=/srv/slot2\n"
        << QStringList{"/dev/ttyUSB0: own enx1 /srv/kv /opt/kv-slot-tftp",
                       "/dev/ttyUSB1: own enx2 /srv/slot2 /opt/kv-slot-tftp"};
    // Without interfaces, only the first slot carries the station server's restart and the rest
    // carry none, so the shared server starts once.
    QTest::newRow("no interfaces: the station's server, once")
        << head + "[Slot1]\nPort=/dev/ttyUSB0\n[Slot2]\nPort=/dev/ttyUSB1\n"
        << QStringList{"/dev/ttyUSB0: station's", "/dev/ttyUSB1: none"};
    // A slot with its own interface gets its own server; of the remaining slots, only the first
    // gets the station's server.
    QTest::newRow("some interfaces")
        << head + "[Slot1]\nPort=/dev/ttyUSB0\nInterface=enx1\n[Slot2]\nPort=/dev/ttyUSB1\n[Slot3]\nPort=/dev/ttyUSB2\n"
        << QStringList{"/dev/ttyUSB0: own enx1 /srv/kv /opt/kv-slot-tftp", "/dev/ttyUSB1: station's",
                       "/dev/ttyUSB2: none"};
}

void TestStationSettings::slotServers()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, servers);
    QString error;
    const std::optional<StationSettings> settings = load(ini, QByteArray(), &error);
    QVERIFY2(settings, qPrintable(error));
    QStringList found;
    for (const StationConfig &slot : slotConfigs(*settings, stationConfig(*settings))) {
        // replaceTftpServer being set marks the slot that starts the station's shared server; when
        // slotTftp is present, it replaces that label with the slot's own interface, folder and
        // helper.
        QString server = slot.replaceTftpServer ? QStringLiteral("station's") : QStringLiteral("none");
        if (slot.slotTftp) {
            server = QStringLiteral("own %1 %2 %3").arg(slot.slotTftp->interface, slot.slotTftp->folder,
                                                        slot.slotTftp->helper);
            // The helper runs through sudo exactly when the tests are not running as root.
            QCOMPARE(slot.slotTftp->throughSudo, geteuid() != 0);
        }
        found.append(slot.slotPort + QStringLiteral(": ") + server);
    }
    QCOMPARE(found, servers);
}

// No GUI application is needed, since only settings and configuration are loaded.
QTEST_GUILESS_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
