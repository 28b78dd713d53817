#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

// Control lines from standard input, replies as lines on standard output.
class StdinControl : public QObject {
    Q_OBJECT
public:
    explicit StdinControl(QObject *parent = nullptr);

    // Writes one line to standard output at once (no buffering).
    static void writeLine(const QString &text);

signals:
    void lineReceived(const QString &line);
    // Standard input reached its end.
    void closed();

private:
    void readInput();

    QSocketNotifier m_notifier;
    QByteArray m_partial;
};
