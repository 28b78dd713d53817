/*
 * Runs the station program as a separate process, on a private display with a temporary home, for
 * desktop tests. The constructor picks a TFTP server command line unique to this object.
 * writeSettings writes that command with the caller's settings into the home. start points the XDG
 * folders there and waits for the window. openPort, scan and identityOutcome act by clicking and
 * typing, and judge by counting pixels in screenshots. The destructor ends the station, then any
 * process whose command line equals the chosen server's.
 */
#include "StationProcess.h"

#include "EndProcess.h"
#include "ProcessStopper.h"
#include "ProcessTable.h"
#include "StationScreen.h"

#include <QTest>

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

StationProcess::StationProcess(const QString &program)
    : m_program(program.isEmpty() ? QStringLiteral(KV_STATION_PROGRAM) : program)
{
    // Unique to this station, so that ending it ends no other stand-in.
    static int stations = 0;
    // The argument joins this process id with a per-process counter. For example, pid 4321 and the
    // second station give "43212", so stopTftpServer matches only this object's server.
    m_tftpServer = {QStringLiteral("/bin/sleep"), QStringLiteral("%1%2").arg(::getpid()).arg(++stations)};
}

StationProcess::~StationProcess()
{
    endProcess(m_process);
    stopTftpServer();
}

void StationProcess::stopTftpServer()
{
    // Whole command lines are compared, so a server named through useTftpServer is matched the
    // same way.
    stopProcesses(findProcesses([&](const QStringList &running) { return running == m_tftpServer; }),
                  std::chrono::seconds(3));
}

QString StationProcess::journalFile() const
{
    return m_home.filePath(QStringLiteral("data/kv-station/journal.sqlite3"));
}

bool StationProcess::writeSettings(const QString &settings)
{
    for (const char *folder : {"config/kv-station", "system", "runtime", "data"}) {
        if (!QDir(m_home.path()).mkpath(QString::fromLatin1(folder)))
            return false;
    }
    // The runtime folder is made owner-only, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(m_home.filePath(QStringLiteral("config/kv-station/station.ini")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(settings.toUtf8());
    // The section follows the caller's text. For example, {"/bin/sleep", "43212"} gives
    // Program=/bin/sleep and Arguments=43212.
    file.write(QStringLiteral("\n[TftpServer]\nProgram=%1\nArguments=%2\n")
                   .arg(m_tftpServer.first(), m_tftpServer.mid(1).join(u' '))
                   .toUtf8());
    return true;
}

bool StationProcess::start()
{
    if (m_display.name().isEmpty() && !m_display.start())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this, a platform set for the test run itself would override the DISPLAY given below.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_home.filePath(QStringLiteral("system")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(m_program, {});
    if (!m_process.waitForStarted())
        return false;
    // Waits up to 20 seconds for a window whose title matches this pattern. An empty id means none
    // appeared.
    m_window = m_display.findWindow(QStringLiteral("^KV-M411 upgrade"), 20000);
    return !m_window.isEmpty();
}

void StationProcess::signal(int number)
{
    ::kill(pid_t(m_process.processId()), number);
}

bool StationProcess::openPort()
{
    using namespace StationScreen;
    // The lamp counts as on once more than 100 pixels in its area have the on colour, polled for
    // up to 10 seconds.
    return m_display.click(m_window, kOpenPortButton)
        && QTest::qWaitFor([&] { return pixelsOf(screen(), kPortLamp, kLampOn) > 100; }, 10000);
}

bool StationProcess::scan(const QString &wan, const QString &sn)
{
    return m_display.type(wan) && m_display.type(sn);
}

// Taken: the serial number field is locked (no white left in it) and the
// verdict shows no red. Refused: ERROR in red.
StationProcess::Identity StationProcess::identityOutcome(int timeoutMs)
{
    using namespace StationScreen;
    Identity outcome = Identity::Undecided;
    const bool decided = QTest::qWaitFor([&] {
        const QImage shot = screen();
        // Red is checked first, so a refusal wins over a locked field seen in the same shot.
        if (pixelsOf(shot, kVerdictLabel, kRed) > 500)
            outcome = Identity::Refused;
        else if (pixelsOf(shot, kSerialNumberField, Qt::white) == 0)
            outcome = Identity::Taken;
        return outcome != Identity::Undecided;
    }, timeoutMs);
    return decided ? outcome : Identity::Undecided;
}
