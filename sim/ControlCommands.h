#pragma once

#include <QObject>
#include <QString>

class Board;
class LineRecorder;

// The bench's text control of the board, one command a line, one reply line
// each ("ok ..." or "error ..."):
//   power on | power off
//   fault tftp-timeout|silent|reboot-mid|bad-image on|off
//   enter       (Enter pressed at the board's own console: the boot loader
//               reads a carriage return that the station did not send)
//   status      -> ok power=on stage=countdown tftp-timeout=off silent=off reboot-mid=off bad-image=off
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
