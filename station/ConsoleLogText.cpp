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
    if (m_gbk.isValid())
        return m_gbk.decode(folded);
    return QString::fromLatin1(folded);
}

void ConsoleLogText::reset()
{
    m_afterCr = false;
    m_gbk.resetState();
}
