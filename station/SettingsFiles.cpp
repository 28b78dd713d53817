#include "SettingsFiles.h"

#include <QFile>
#include <QSettings>

namespace {

// Why a file that is there cannot be read whole, or an empty text when it
// can (or is absent). Besides what QSettings reports, a line that is neither
// blank, a comment, a section header nor key=value is refused: QSettings
// passes over it without a word, and a setting would silently fall back.
QString unreadable(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 cannot be read: %2.").arg(path, file.errorString());
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        ++number;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('[')
            || line.contains('='))
            continue;
        return QStringLiteral("%1, line %2: \"%3\" is not a setting; write it as key=value.")
            .arg(path)
            .arg(number)
            .arg(QString::fromUtf8(line));
    }
    return {};
}

} // namespace

std::optional<SettingsFiles> SettingsFiles::read(const QStringList &files, const QStringList &knownKeys,
                                                 QString *error)
{
    SettingsFiles settings;
    settings.m_files = files;
    for (const QString &path : files) {
        *error = unreadable(path);
        if (!error->isEmpty())
            return std::nullopt;
        const QSettings file(path, QSettings::IniFormat);
        switch (file.status()) {
        case QSettings::NoError:
            break;
        case QSettings::AccessError:
            *error = QStringLiteral("%1 cannot be read.").arg(path);
            return std::nullopt;
        case QSettings::FormatError:
            *error = QStringLiteral("%1 is not in the form of a settings file (INI): check its section "
                                    "headers, such as [TftpServer].")
                         .arg(path);
            return std::nullopt;
        }
        QStringList unknown;
        for (const QString &key : file.allKeys()) {
            if (knownKeys.contains(key))
                settings.m_found.insert(key, Found{file.value(key), path});
            else
                unknown.append(QStringLiteral("\"%1\"").arg(key));
        }
        if (!unknown.isEmpty()) {
            *error = QStringLiteral("%1: the station knows no key %2 (keys are case-sensitive); the keys it "
                                    "knows are %3.")
                         .arg(path, unknown.join(QStringLiteral(", ")), knownKeys.join(QStringLiteral(", ")));
            return std::nullopt;
        }
    }
    return settings;
}
