#pragma once

#include <QString>
#include <QStringDecoder>

#include <string_view>

// Turns the board's console bytes into text for the log view, chunk by chunk:
// one line break per console line end (CR LF, a lone CR or a lone LF, also
// when a CR LF is split between two chunks), zero bytes dropped, GBK byte
// pairs shown as Chinese where the toolkit can decode GBK, else Latin-1.
class ConsoleLogText {
public:
    ConsoleLogText();

    // Display text of the next chunk.
    QString fold(std::string_view bytes);

    // Forgets a CR or a half GBK pair left over from the last chunk.
    void reset();

private:
    QStringDecoder m_gbk;
    bool m_afterCr = false; // the last chunk ended in CR: a leading LF belongs to it
};
