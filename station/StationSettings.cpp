#include "StationSettings.h"

#include "SettingsFiles.h"
#include "ShellWords.h"
#include "TftpServerLauncher.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <climits>

namespace {

const QString deviceCodeKey = QStringLiteral("DeviceCode");
const QString extraPortsKey = QStringLiteral("SerialPorts/Extra");
const QString tftpProgramKey = QStringLiteral("TftpServer/Program");
const QString tftpArgumentsKey = QStringLiteral("TftpServer/Arguments");
const QString journalStationKey = QStringLiteral("Journal/Station");
const QString journalDatabaseKey = QStringLiteral("Journal/Database");
const QString refuseReusedKey = QStringLiteral("Journal/RefuseReusedIdentity");
const QString requireLineKey = QStringLiteral("Journal/RequireLine");
const QString logMaxLinesKey = QStringLiteral("ConsoleLog/MaxLines");

const QStringList knownKeys = QStringList{deviceCodeKey,     extraPortsKey,      tftpProgramKey,  tftpArgumentsKey,
                                          journalStationKey, journalDatabaseKey, refuseReusedKey, logMaxLinesKey,
                                          requireLineKey}
    + slotSettingKeys();

const QString defaultTftpProgram = QStringLiteral("/usr/sbin/atftpd");
// Serve /srv/tftp on the standard port, in the foreground of its own
// process, logging transfers to the system log.
const QString defaultTftpArguments = QStringLiteral("--daemon --no-fork --port 69 /srv/tftp");

const QString deviceCodeForm = QStringLiteral("eight decimal digits, such as 20261216");

// The text of a value as written in the file, empty when absent. The INI
// format reads an unquoted value with commas as a list; joining it back keeps
// such a value in one piece, so that it is judged as written.
QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
}

QString textOr(const SettingsFiles::Found &found, const QString &fallback)
{
    const QString text = textOf(found.value);
    return text.isEmpty() ? fallback : text;
}

QString refusal(const SettingsFiles::Found &found, const QString &key, const QString &expected)
{
    return QStringLiteral("%1: the value \"%2\" of %3 is not valid; expected %4.")
        .arg(found.file, textOf(found.value), key, expected);
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

std::optional<QString> readDeviceCode(const SettingsFiles &files, QString *error)
{
    const SettingsFiles::Found found = files.find(deviceCodeKey);
    if (!found.present()) {
        *error = QStringLiteral("%1 is set in neither %2; expected %3.")
                     .arg(deviceCodeKey, files.files().join(QStringLiteral(" nor ")), deviceCodeForm);
        return std::nullopt;
    }
    const QString code = textOf(found.value);
    if (!matchesWhole(QStringLiteral("[0-9]{8}"), code)) {
        *error = refusal(found, deviceCodeKey, deviceCodeForm);
        return std::nullopt;
    }
    return code;
}

std::optional<bool> readBoolean(const SettingsFiles &files, const QString &key, bool fallback, QString *error)
{
    const SettingsFiles::Found found = files.find(key);
    if (!found.present())
        return fallback;
    const QString text = textOf(found.value);
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    *error = refusal(found, key, QStringLiteral("true or false"));
    return std::nullopt;
}

std::optional<int> readPositiveNumber(const SettingsFiles &files, const QString &key, int fallback,
                                      QString *error)
{
    const SettingsFiles::Found found = files.find(key);
    if (!found.present())
        return fallback;
    const QString text = textOf(found.value);
    bool fits = false;
    const int number = text.toInt(&fits);
    if (!matchesWhole(QStringLiteral("[1-9][0-9]*"), text) || !fits) {
        *error = refusal(found, key, QStringLiteral("a whole number from 1 to %1").arg(INT_MAX));
        return std::nullopt;
    }
    return number;
}

// An empty value is a server started without arguments.
std::optional<QStringList> readTftpArguments(const SettingsFiles &files, QString *error)
{
    const SettingsFiles::Found found = files.find(tftpArgumentsKey);
    const std::optional<QStringList> words =
        splitShellWords(found.present() ? textOf(found.value) : defaultTftpArguments);
    if (!words)
        *error = refusal(found, tftpArgumentsKey,
                         QStringLiteral("arguments written as a shell writes words, with every quote closed"));
    return words;
}

} // namespace

QStringList stationSettingsFiles()
{
    // Where QSettings keeps the INI files of its system and user scopes: the
    // first folder of $XDG_CONFIG_DIRS (/etc/xdg) and $XDG_CONFIG_HOME
    // (~/.config), which are the first two generic configuration folders.
    // Named here rather than taken from QSettings objects, which would read
    // the files before the loader does and keep a format error to themselves.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    const QString file = QStringLiteral("/kv-station/station.ini");
    return {folders.value(1, QStringLiteral("/etc/xdg")) + file, folders.value(0) + file};
}

std::optional<StationSettings> loadStationSettings(QString *error)
{
    return readStationSettings(stationSettingsFiles(), error);
}

std::optional<StationSettings> readStationSettings(const QStringList &paths, QString *error)
{
    const std::optional<SettingsFiles> files = SettingsFiles::read(paths, knownKeys, error);
    if (!files)
        return std::nullopt;

    const std::optional<QString> deviceCode = readDeviceCode(*files, error);
    if (!deviceCode)
        return std::nullopt;
    const std::optional<QStringList> tftpArguments = readTftpArguments(*files, error);
    if (!tftpArguments)
        return std::nullopt;
    const std::optional<bool> refuseReused = readBoolean(*files, refuseReusedKey, true, error);
    if (!refuseReused)
        return std::nullopt;
    const std::optional<bool> requireLine = readBoolean(*files, requireLineKey, false, error);
    if (!requireLine)
        return std::nullopt;
    const std::optional<int> logMaxLines = readPositiveNumber(*files, logMaxLinesKey, kDefaultLogMaxLines, error);
    if (!logMaxLines)
        return std::nullopt;
    const std::optional<QList<SlotSetting>> boardSlots = readSlotSettings(*files, error);
    if (!boardSlots)
        return std::nullopt;

    StationSettings settings;
    settings.deviceCode = *deviceCode;
    for (const QString &port : files->find(extraPortsKey).value.toStringList()) {
        if (!port.isEmpty())
            settings.extraPorts.append(port);
    }
    settings.tftpProgram = textOr(files->find(tftpProgramKey), defaultTftpProgram);
    settings.tftpArguments = *tftpArguments;
    settings.journalStation = textOr(files->find(journalStationKey), QSysInfo::machineHostName());
    settings.journalDatabase = textOf(files->find(journalDatabaseKey).value);
    settings.refuseReusedIdentity = *refuseReused;
    settings.requireLine = *requireLine;
    settings.logMaxLines = *logMaxLines;
    settings.boardSlots = *boardSlots;
    return settings;
}

StationConfig stationConfig(const StationSettings &settings)
{
    StationConfig config;
    config.deviceCode = settings.deviceCode;
    config.extraPorts = settings.extraPorts;
    config.logMaxLines = settings.logMaxLines;
    config.refuseReusedIdentity = settings.refuseReusedIdentity;
    config.replaceTftpServer = [program = settings.tftpProgram,
                                arguments = settings.tftpArguments](const TftpFailureReport &reportFailure) {
        replaceTftpServer(program, arguments, reportFailure);
    };
    return config;
}

JournalSettings journalSettings(const StationSettings &settings, const QString &programVersion)
{
    JournalSettings journal;
    journal.lineDatabase = settings.journalDatabase;
    journal.station = settings.journalStation;
    journal.programVersion = programVersion;
    journal.requireLine = settings.requireLine;
    return journal;
}
