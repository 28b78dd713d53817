#pragma once

#include <QList>
#include <QString>

// The processes running `program` (as the first word of their command line)
// inside the named network namespace. Needs the right to look into other
// users' processes (root) to see them all.
QList<qint64> processesInNamespace(const QString &netns, const QString &program);
