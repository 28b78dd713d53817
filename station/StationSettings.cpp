#include "StationSettings.h"

#include "ShellWords.h"
#include "TftpServerLauncher.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

const QString deviceCodeKey = QStringLiteral("DeviceCode");
const QString extraPortsKey = QStringLiteral("SerialPorts/Extra");
const QString tftpProgramKey = QStringLiteral("TftpServer/Program");
const QString tftpArgumentsKey = QStringLiteral("TftpServer/Arguments");

const QString defaultDeviceCode = QStringLiteral("00000000");
const QString defaultTftpProgram = QStringLiteral("/usr/sbin/atftpd");
// Serve /srv/tftp on the standard port, in the foreground of its own
// process, logging transfers to the system log.
const QString defaultTftpArguments = QStringLiteral("--daemon --no-fork --port 69 /srv/tftp");

// The text of a key as written in the file, empty when absent. The INI
// format reads an unquoted value with commas as a list; joining it back keeps
// such a value in one piece, so that it is judged as written.
QString textOf(const QSettings &file, const QString &key)
{
    const QVariant value = file.value(key);
    return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString();
}

QString textOr(const QSettings &file, const QString &key, const QString &fallback)
{
    const QString text = textOf(file, key);
    return text.isEmpty() ? fallback : text;
}

QString refusal(const QSettings &file, const QString &key, const QString &value, const QString &expected)
{
    return QStringLiteral("%1: the value \"%2\" of %3 is not valid; expected %4.")
        .arg(file.fileName(), value, key, expected);
}

} // namespace

std::optional<StationSettings> loadStationSettings(QString *error)
{
    const QSettings file(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kv-station"),
                         QStringLiteral("station"));
    return readStationSettings(file, error);
}

std::optional<StationSettings> readStationSettings(const QSettings &file, QString *error)
{
    StationSettings settings;

    settings.deviceCode = textOr(file, deviceCodeKey, defaultDeviceCode);
    static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
    if (!eightDigits.match(settings.deviceCode).hasMatch()) {
        *error = refusal(file, deviceCodeKey, settings.deviceCode,
                         QStringLiteral("eight decimal digits, such as %1").arg(defaultDeviceCode));
        return std::nullopt;
    }

    for (const QString &port : file.value(extraPortsKey).toStringList()) {
        if (!port.isEmpty())
            settings.extraPorts.append(port);
    }

    settings.tftpProgram = textOr(file, tftpProgramKey, defaultTftpProgram);

    // An empty value is a server started without arguments.
    const QString arguments = file.contains(tftpArgumentsKey) ? textOf(file, tftpArgumentsKey) : defaultTftpArguments;
    const std::optional<QStringList> words = splitShellWords(arguments);
    if (!words) {
        *error = refusal(file, tftpArgumentsKey, arguments,
                         QStringLiteral("arguments written as a shell writes words, with every quote closed"));
        return std::nullopt;
    }
    settings.tftpArguments = *words;

    return settings;
}

StationConfig stationConfig(const StationSettings &settings)
{
    StationConfig config;
    config.deviceCode = settings.deviceCode;
    config.extraPorts = settings.extraPorts;
    config.replaceTftpServer = [program = settings.tftpProgram,
                                arguments = settings.tftpArguments](const TftpFailureReport &reportFailure) {
        replaceTftpServer(program, arguments, reportFailure);
    };
    return config;
}
