#pragma once

#include <QByteArray>

// One line of typed console input as the boot loader reads it: printable
// characters are echoed, backspace or delete erases the last one, carriage
// return or line feed ends the line, Ctrl-C abandons it.
class LineEditor {
public:
    enum class Result { Editing, Done, Interrupted };

    // Takes one received byte; appends what the board echoes to `echo`.
    Result feed(char byte, QByteArray &echo);
    // The finished line; the editor starts empty again.
    QByteArray takeLine();
    void clear() { m_line.clear(); }

private:
    QByteArray m_line;
};
