#pragma once

// How the console log view shows console bytes, for tests that compare it.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Plain console bytes (no zero, no GBK pair, no line longer than the view
// keeps whole): one line break per CR LF, lone CR or lone LF.
inline QString shownAsLog(const QByteArray &console)
{
    return QString::fromLatin1(console)
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A console line without a line end, broken into rows of `width` characters.
inline QString shownBroken(const QByteArray &line, int width)
{
    QStringList rows;
    for (qsizetype at = 0; at < line.size(); at += width)
        rows << QString::fromLatin1(line.mid(at, width));
    return rows.join(QLatin1Char('\n'));
}

// Printable characters and no line end, as a console read at the wrong
// speed gives, without spelling any prompt.
inline QByteArray lineWithoutEnd(qsizetype size)
{
    QByteArray line(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        line[i] = char('!' + (i * 7) % 90);
    return line;
}
