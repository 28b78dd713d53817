#pragma once

#include <QObject>
#include <QString>

class Board;
class LineRecorder;

// The bench's text control of the board, one command a line, one reply line
// each ("ok ..." or "error ..."):
//   power on | power off
//   fault tftp-timeout|silent|reboot-mid on|off
//   status      -> ok power=on stage=countdown tftp-timeout=off silent=off reboot-mid=off
//   received    -> ok received "<bytes received so far, C-escaped>"
//   quit
class ControlCommands : public QObject {
    Q_OBJECT
public:
    ControlCommands(Board &board, const LineRecorder &recorder, QObject *parent = nullptr);

    QString execute(const QString &line);

signals:
    void quitRequested();

private:
    QString status() const;

    Board &m_board;
    const LineRecorder &m_recorder;
};
