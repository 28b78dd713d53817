/*
 * Reads the station's INI settings files, found through the XDG folders, refuses malformed values
 * and builds StationSettings. From those settings it derives the window's StationConfig, one
 * config per slot, and the journal's settings. readStationSettings reads each value in a fixed
 * order and returns nothing at the first refusal, leaving the message in *error; a key left unset
 * takes its fallback. The TFTP replacement that stationConfig makes holds its own copy of the
 * settings. slotConfigs copies the station's config for each slot and drops that replacement where
 * the slot runs its own server or another slot already has it.
 */
#include "StationSettings.h"

#include "SettingsFiles.h"
#include "ShellWords.h"
#include "SlotTftpConfig.h"
#include "TftpServerLauncher.h"
#include "TftpServerProblems.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSysInfo>

#include <climits>

#include <unistd.h>

namespace {

const QString deviceCodeKey = QStringLiteral("DeviceCode");
const QString extraPortsKey = QStringLiteral("SerialPorts/Extra");
const QString tftpProgramKey = QStringLiteral("TftpServer/Program");
const QString tftpArgumentsKey = QStringLiteral("TftpServer/Arguments");
const QString tftpInterfaceKey = QStringLiteral("TftpServer/Interface");
const QString tftpFolderKey = QStringLiteral("TftpServer/Folder");
const QString slotHelperKey = QStringLiteral("TftpServer/SlotHelper");
const QString journalStationKey = QStringLiteral("Journal/Station");
const QString journalDatabaseKey = QStringLiteral("Journal/Database");
const QString refuseReusedKey = QStringLiteral("Journal/RefuseReusedIdentity");
const QString requireLineKey = QStringLiteral("Journal/RequireLine");
const QString logMaxLinesKey = QStringLiteral("ConsoleLog/MaxLines");

// The keys handed to SettingsFiles::read, slot keys included. A new setting needs its key here, or
// a file that holds it is refused.
const QStringList knownKeys = QStringList{deviceCodeKey,     extraPortsKey,      tftpProgramKey,  tftpArgumentsKey,
                                          tftpInterfaceKey,  tftpFolderKey,      slotHelperKey,   journalStationKey,
                                          journalDatabaseKey, refuseReusedKey,   requireLineKey,  logMaxLinesKey}
    + slotSettingKeys();

const QString defaultTftpFolder = QStringLiteral("/srv/tftp");
// Appended to each configuration folder, which is cleaned of any trailing slash, so the leading
// slash is needed.
const QString settingsFile = QStringLiteral("/kv-station/station.ini");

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
    // A key set to nothing falls back just as an absent key does.
    return text.isEmpty() ? fallback : text;
}

QString refusal(const SettingsFiles::Found &found, const QString &key, const QString &expected)
{
    // Names the file the value came from and shows the value as it was written.
    return QStringLiteral("%1: the value \"%2\" of %3 is not valid; expected %4.")
        .arg(found.file, textOf(found.value), key, expected);
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    // Anchoring makes the whole text match, so nine digits fail [0-9]{8} instead of matching their
    // first eight.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

std::optional<QString> readDeviceCode(const SettingsFiles &files, QString *error)
{
    const SettingsFiles::Found found = files.find(deviceCodeKey);
    // Only a key absent from every file gets this message; a value that is present but malformed
    // is refused below, naming its file.
    if (!found.present()) {
        *error = QStringLiteral("%1 is set in none of the settings files (%2). Set it, %3, in %4 for every user "
                                "of this PC (sudoedit %4, then remove the ; before %1=).")
                     .arg(deviceCodeKey, files.files().join(QStringLiteral(", ")), deviceCodeForm,
                          files.files().first());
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
    // Exact lowercase words only: True, 1 or yes are refused.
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
    // The pattern rejects zero, signs, leading zeros and spaces. fits catches values too large for
    // an int, such as 3000000000, which the pattern alone would pass.
    if (!matchesWhole(QStringLiteral("[1-9][0-9]*"), text) || !fits) {
        *error = refusal(found, key, QStringLiteral("a whole number from 1 to %1").arg(INT_MAX));
        return std::nullopt;
    }
    return number;
}

// The packaged server's arguments: the interface when one is set, and the folder.
QStringList launcherArguments(const QString &interface, const QString &folder)
{
    QStringList arguments;
    if (!interface.isEmpty())
        arguments << QStringLiteral("--interface") << interface;
    return arguments << folder;
}

// Arguments absent: the packaged server's. An empty value is a server
// started without arguments.
std::optional<QStringList> readTftpArguments(const SettingsFiles &files, const QString &interface,
                                             const QString &folder, QString *error)
{
    const SettingsFiles::Found found = files.find(tftpArgumentsKey);
    if (!found.present())
        return launcherArguments(interface, folder);
    const std::optional<QStringList> words = splitShellWords(textOf(found.value));
    // An unclosed quote gives no words; the message is set and the empty result is returned as it
    // is.
    if (!words)
        *error = refusal(found, tftpArgumentsKey,
                         QStringLiteral("arguments written as a shell writes words, with every quote closed"));
    return words;
}

} // namespace

QStringList xdgSettingsFiles(const QString &configDirs, const QString &configHome, const QString &home)
{
    // Only absolute folders count; the first of XDG_CONFIG_DIRS matters most,
    // so it is read last of them, and the user's folder after all.
    QStringList systemFolders;
    // With XDG_CONFIG_DIRS "/a:/b:/a:rel", /a is prepended, then /b is put before it. The second
    // /a is a duplicate and rel is not absolute, so the list is [/b, /a], and /a's file is read
    // after /b's and overrides it.
    for (const QString &folder : configDirs.split(u':', Qt::SkipEmptyParts)) {
        const QString clean = QDir::cleanPath(folder);
        if (QDir::isAbsolutePath(clean) && !systemFolders.contains(clean))
            systemFolders.prepend(clean);
    }
    // A value that holds no absolute folder counts as unset.
    if (systemFolders.isEmpty())
        systemFolders.append(QStringLiteral("/etc/xdg"));
    const QString userFolder =
        QDir::isAbsolutePath(configHome) ? QDir::cleanPath(configHome) : home + QStringLiteral("/.config");
    // A user folder that is also listed among the system ones is read only once, last, so it keeps
    // the highest rank.
    systemFolders.removeAll(userFolder);
    QStringList files;
    for (const QString &folder : std::as_const(systemFolders))
        files.append(folder + settingsFile);
    return files << userFolder + settingsFile;
}

QStringList stationSettingsFiles()
{
    return xdgSettingsFiles(qEnvironmentVariable("XDG_CONFIG_DIRS"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                            QDir::homePath());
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
    // Interface and folder are read before the arguments, whose default is built from them.
    const QString tftpInterface = textOf(files->find(tftpInterfaceKey).value);
    const QString tftpFolder = textOr(files->find(tftpFolderKey), defaultTftpFolder);
    const std::optional<QStringList> tftpArguments = readTftpArguments(*files, tftpInterface, tftpFolder, error);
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
    // Read as a list, so a,b gives two ports. Empty entries, such as one left by a trailing comma,
    // are dropped.
    for (const QString &port : files->find(extraPortsKey).value.toStringList()) {
        if (!port.isEmpty())
            settings.extraPorts.append(port);
    }
    settings.tftpProgram = textOr(files->find(tftpProgramKey), kTftpLauncher);
    settings.tftpArguments = *tftpArguments;
    settings.tftpInterface = tftpInterface;
    settings.tftpFolder = tftpFolder;
    // True only when there is no Arguments key. A key present but empty starts the server with no
    // arguments and makes tftpStartNotes return nothing.
    settings.tftpServesFolder = !files->find(tftpArgumentsKey).present();
    // The helper's default is the one a freshly built SlotTftpConfig holds.
    settings.slotTftpHelper = textOr(files->find(slotHelperKey), SlotTftpConfig().helper);
    settings.journalStation = textOr(files->find(journalStationKey), QSysInfo::machineHostName());
    settings.journalDatabase = textOf(files->find(journalDatabaseKey).value);
    settings.refuseReusedIdentity = *refuseReused;
    settings.requireLine = *requireLine;
    settings.logMaxLines = *logMaxLines;
    settings.boardSlots = *boardSlots;
    return settings;
}

QStringList tftpStartNotes(const StationSettings &settings)
{
    // The folder and interface describe the server only when the arguments were built from them.
    if (!settings.tftpServesFolder)
        return {};
    QStringList notes = tftpFolderProblems(settings.tftpFolder);
    // The notice applies only to the packaged launcher left without an interface, and it points to
    // the PC-wide file where one can be set.
    if (settings.tftpProgram == kTftpLauncher && settings.tftpInterface.isEmpty())
        notes.append(tftpAllInterfacesNotice(QStringLiteral("/etc/xdg") + settingsFile));
    return notes;
}

QString lineJournalDriverMissing(const StationSettings &settings)
{
    // Nothing to report when no line database is configured or when the driver is present.
    if (settings.journalDatabase.isEmpty() || QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return {};
    return QStringLiteral("The line journal (Journal/Database) needs Qt's PostgreSQL driver, which is not "
                          "installed: sudo apt-get install libqt6sql6-psql. Until then records stay in the "
                          "local journal.");
}

StationConfig stationConfig(const StationSettings &settings)
{
    StationConfig config;
    config.deviceCode = settings.deviceCode;
    config.extraPorts = settings.extraPorts;
    config.logMaxLines = settings.logMaxLines;
    config.refuseReusedIdentity = settings.refuseReusedIdentity;
    // Captures the settings by value, so the configuration keeps working after they are gone.
    // Folder notes go through reportFailure before the server is replaced. An empty callback skips
    // the notes here but is still passed on to replaceTftpServer.
    config.replaceTftpServer = [settings](const TftpFailureReport &reportFailure) {
        const QStringList notes = tftpStartNotes(settings);
        if (reportFailure && !notes.isEmpty())
            reportFailure(notes.join(QStringLiteral("\n\n")));
        replaceTftpServer(settings.tftpProgram, settings.tftpArguments, reportFailure);
    };
    return config;
}

QList<StationConfig> slotConfigs(const StationSettings &settings, const StationConfig &station)
{
    QList<StationConfig> configs;
    bool stationServerTaken = false;
    for (const SlotSetting &slot : settings.boardSlots) {
        StationConfig config = station;
        config.slotPort = slot.port;
        if (!slot.interface.isEmpty()) {
            SlotTftpConfig tftp;
            tftp.interface = slot.interface;
            tftp.folder = slot.folder.isEmpty() ? settings.tftpFolder : slot.folder;
            tftp.helper = settings.slotTftpHelper;
            // A process that is not root (non-zero effective user id) starts the slot's server
            // through sudo.
            tftp.throughSudo = geteuid() != 0;
            config.slotTftp = tftp;
        }
        // With slot A without an interface, B with one and C without, A keeps the station server's
        // replacement and marks it taken. B drops it because it has its own server, and C drops it
        // because A already has it.
        if (config.slotTftp || stationServerTaken)
            config.replaceTftpServer = nullptr;
        stationServerTaken = stationServerTaken || !config.slotTftp;
        configs.append(config);
    }
    return configs;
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
