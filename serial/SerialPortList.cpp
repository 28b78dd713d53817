#include "SerialPortList.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

QStringList ListSerialPorts(const QStringList &extraPaths)
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    for (const QString &path : extraPaths) {
        if (QFileInfo::exists(path))
            names.append(path);
    }
    return SortPortNames(names);
}

QStringList SortPortNames(QStringList names)
{
    names.removeDuplicates();
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return names;
}
