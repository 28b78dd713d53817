/*
 * Keeps every received byte in memory, and writes it unbuffered to a truncated file once recordTo
 * succeeds. The error pointer must be non-null.
 */
#include "LineRecorder.h"

bool LineRecorder::recordTo(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void LineRecorder::record(const QByteArray &bytes)
{
    m_received += bytes;
    if (m_file.isOpen())
        m_file.write(bytes);
}
