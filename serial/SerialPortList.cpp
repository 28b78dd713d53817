#include "SerialPortList.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>

QStringList ListSerialPorts(const QStringList &extraPaths)
{
    QStringList names;
    // One device is listed once, under the first name found for it: an
    // extra path that resolves to a listed port (a /dev/serial/by-id link,
    // say) adds nothing.
    QSet<QString> devices;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        const QString device = QFileInfo(port.systemLocation()).canonicalFilePath();
        if (!device.isEmpty() && devices.contains(device))
            continue;
        devices.insert(device);
        names.append(port.portName());
    }
    for (const QString &path : extraPaths) {
        const QString device = QFileInfo(path).canonicalFilePath();
        if (device.isEmpty() || devices.contains(device))
            continue; // missing, or already listed
        devices.insert(device);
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
