#include "JournalSettings.h"

#include <QHostInfo>
#include <QSettings>
#include <QStandardPaths>

QString defaultJournalPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kv-station/journal.sqlite3");
}

JournalSettings readJournalSettings(const QSettings &file)
{
    JournalSettings settings;
    settings.localPath = defaultJournalPath();
    settings.lineDatabase = file.value(QStringLiteral("Journal/Database")).toString().trimmed();
    settings.station = file.value(QStringLiteral("Journal/Station")).toString().trimmed();
    if (settings.station.isEmpty())
        settings.station = QHostInfo::localHostName();
    settings.refuseReusedIdentity = file.value(QStringLiteral("Journal/RefuseReusedIdentity"), true).toBool();
    return settings;
}
