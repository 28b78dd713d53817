#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Keeps every byte the board received on its console line, in memory and,
// when asked, in a file that grows as the bytes arrive.
class LineRecorder {
public:
    // Starts the file afresh.
    bool recordTo(const QString &path, QString *error);
    void record(const QByteArray &bytes);
    const QByteArray &received() const { return m_received; }

private:
    QByteArray m_received;
    QFile m_file;
};
