/*
 * Builds the default journal file path under the platform's generic data location.
 */
#include "JournalSettings.h"

#include <QStandardPaths>

QString defaultJournalPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kv-station/journal.sqlite3");
}
