#pragma once

#include <QByteArray>

// Console output no text handling may lose: every byte value, zero and 0xFF
// included, then CR LF and a prompt.
inline QByteArray awkwardBytes()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes + QByteArray("\0\xff\r\nMT7628 # ", 14);
}
