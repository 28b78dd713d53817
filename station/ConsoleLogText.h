#pragma once

#include <QString>
#include <QStringDecoder>

#include <string_view>

// Turns the board's console bytes into text for the log view, chunk by chunk:
// one line break per console line end (CR LF, a lone CR or a lone LF, also
// when a CR LF is split between two chunks), zero bytes dropped, GBK byte
// pairs shown as Chinese where the toolkit can decode GBK, else Latin-1.
// A line longer than MaxLineChars (a console read at the wrong speed) is
// broken every MaxLineChars characters: the view lays out each line as a
// whole, so its cost would otherwise grow with the line.
class ConsoleLogText {
public:
    static constexpr int MaxLineChars = 256;

    ConsoleLogText();

    // Display text of the next chunk.
    QString fold(std::string_view bytes);

    // Forgets a CR, a half GBK pair or a line begun in the last chunk.
    void reset();

private:
    QString breakLongLines(const QString &text);

    QStringDecoder m_gbk;
    bool m_afterCr = false; // the last chunk ended in CR: a leading LF belongs to it
    int m_column = 0; // characters since the last line break
};
