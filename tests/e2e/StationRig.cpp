#include "StationRig.h"

#include "LoopbackTftp.h"
#include "ProcessStopper.h"
#include "ProcessTable.h"
#include "StationSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
const QString kTftpProgram = QStringLiteral("/usr/sbin/atftpd");
const QString kCloseCaption = QStringLiteral("关闭串口");

// Sizes of the served files: a boot loader of 128 KiB, and a firmware small
// enough that its transfer marks, size and boot text add up to less than one
// full console chunk (2048 bytes), where a marker cut at the edge goes unseen.
constexpr qsizetype kBootLoaderBytes = 128 * 1024;
constexpr qsizetype kFirmwareBytes = 700 * 1000;

// The station names each file after this pause; shortened from the
// production line's five seconds to keep the suite fast.
constexpr std::chrono::milliseconds kFileNamePause{100};
} // namespace

StationRig::StationRig(const QString &configHome, bool serveBootLoader)
    : m_configHome(configHome)
    , m_serveBootLoader(serveBootLoader)
    , m_servedFolder(m_folder.filePath(QStringLiteral("tftp")))
    , m_linkPath(m_folder.filePath(QStringLiteral("board")))
    , m_recordPath(m_folder.filePath(QStringLiteral("received.bin")))
{
}

StationRig::~StationRig()
{
    closeStation();
    // Started detached by the station's launcher, the server outlives the
    // window; it is the one serving this rig's folder.
    stopProcesses(tftpServers(), std::chrono::seconds(3));
}

void StationRig::start()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(QDir().mkdir(m_servedFolder));
    const QDir served(m_servedFolder);
    if (m_serveBootLoader)
        QVERIFY(!writeServedFile(served.filePath(QStringLiteral("uboot.bin")), kBootLoaderBytes).isEmpty());
    QVERIFY(!writeServedFile(served.filePath(QStringLiteral("firmware.img")), kFirmwareBytes).isEmpty());
    m_tftpPort = freeUdpPort();
    m_tftpArguments = atftpdArguments(m_tftpPort, m_servedFolder);
    writeSettings();

    // Paced at the console's speed, as a real board talks. The countdown is
    // never meant to run out: the station answers the menu a chunk's quiet
    // time after it appears. A TFTP timeout shorter than that quiet time puts
    // all of a failed transfer's timeout marks into one chunk.
    QVERIFY(m_board.start({QStringLiteral("--link"), m_linkPath,
                           QStringLiteral("--record"), m_recordPath,
                           QStringLiteral("--tftp-port"), QString::number(m_tftpPort),
                           QStringLiteral("--countdown"), QStringLiteral("2000"),
                           QStringLiteral("--tftp-timeout"), QStringLiteral("40"),
                           QStringLiteral("--tftp-retries"), QStringLiteral("3")}));

    QString error;
    const std::optional<StationSettings> settings = loadStationSettings(&error);
    QVERIFY2(settings, qPrintable(error));
    QCOMPARE(settings->extraPorts, QStringList(m_linkPath));
    QCOMPARE(settings->tftpArguments, m_tftpArguments);
    JournalSettings journal = journalSettings(*settings, QStringLiteral("e2e"));
    journal.localPath = journalFile();
    m_journal = std::make_unique<Journal>(journal);
    m_journal->start();
    StationConfig config = stationConfig(*settings);
    config.journal = m_journal.get();
    config.pause = kFileNamePause;
    m_station = std::make_unique<ShownStationWindow>(config);

    // The window's show started the server.
    QTRY_COMPARE(tftpServers().size(), 1);
    QVERIFY(tftpServerAnswers(m_tftpPort));
    openBoardPort();
}

void StationRig::writeSettings() const
{
    const QString directory = QDir(m_configHome).filePath(QStringLiteral("kv-station"));
    QVERIFY(QDir().mkpath(directory));
    QFile file(QDir(directory).filePath(QStringLiteral("station.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString text = QStringLiteral("DeviceCode=20261216\n"
                                        "\n"
                                        "[SerialPorts]\n"
                                        "Extra=%1\n"
                                        "\n"
                                        "[TftpServer]\n"
                                        "Program=%2\n"
                                        "Arguments=%3\n")
                             .arg(m_linkPath, kTftpProgram, m_tftpArguments.join(u' '));
    QVERIFY(file.write(text.toUtf8()) > 0);
}

QList<qint64> StationRig::tftpServers() const
{
    if (m_tftpArguments.isEmpty())
        return {};
    const QStringList commandLine = QStringList(kTftpProgram) + m_tftpArguments;
    return findProcesses([&](const QStringList &running) { return running == commandLine; });
}

void StationRig::openBoardPort()
{
    m_station->openPort(m_linkPath);
    QCOMPARE(m_station->openButton()->text(), kCloseCaption);
}

QString StationRig::boardStage()
{
    static const QRegularExpression stage(QStringLiteral(" stage=(\\S+)"));
    return stage.match(m_board.command(QStringLiteral("status"))).captured(1);
}

QByteArray StationRig::received() const
{
    QFile record(m_recordPath);
    return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
}

bool StationRig::closeStation()
{
    if (!m_station)
        return true;
    if (m_station->openButton()->text() == kCloseCaption)
        QTest::mouseClick(m_station->openButton(), Qt::LeftButton);
    ModalAnswer question;
    answerNextMessageBox(QMessageBox::Yes, &question);
    const bool closed = m_station->window.close();
    m_station.reset();
    return closed;
}
