#include "ConsoleLogText.h"

#include <QByteArray>

ConsoleLogText::ConsoleLogText()
    : m_gbk("GBK")
{
}

QString ConsoleLogText::fold(std::string_view bytes)
{
    QByteArray folded;
    folded.reserve(qsizetype(bytes.size()));
    for (const char byte : bytes) {
        if (byte == '\0')
            continue;
        const bool lfOfCrLf = byte == '\n' && m_afterCr;
        m_afterCr = byte == '\r';
        if (byte == '\r' || byte == '\n') {
            if (!lfOfCrLf)
                folded.append('\n');
        } else {
            folded.append(byte);
        }
    }
    // CR, LF and zero never occur inside a GBK pair, so folding them first
    // leaves every pair intact; the decoder keeps a lead byte that ends one
    // chunk for the next.
    return breakLongLines(m_gbk.isValid() ? m_gbk.decode(folded) : QString::fromLatin1(folded));
}

// Counted in decoded characters, so a break never falls inside a GBK pair.
QString ConsoleLogText::breakLongLines(const QString &text)
{
    QString broken;
    broken.reserve(text.size() + text.size() / MaxLineChars + 1);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            m_column = 0;
        } else if (m_column++ == MaxLineChars) {
            broken.append(QLatin1Char('\n'));
            m_column = 1;
        }
        broken.append(c);
    }
    return broken;
}

void ConsoleLogText::reset()
{
    m_afterCr = false;
    m_column = 0;
    m_gbk.resetState();
}
