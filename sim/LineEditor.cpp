/*
 * Edits a line byte by byte, reporting to the caller whether it is still editing, done or
 * interrupted.
 */
#include "LineEditor.h"

namespace {
constexpr qsizetype kMaxLineLength = 256; // the boot loader's console buffer
constexpr char kCtrlC = 0x03;
constexpr char kBackspace = 0x08;
constexpr char kDelete = 0x7f;
} // namespace

LineEditor::Result LineEditor::feed(char byte, QByteArray &echo)
{
    switch (byte) {
    // The line is kept for takeLine, not cleared. CR and LF each end a line on their own, so a CR
    // LF pair reports Done twice, the second time with an empty line.
    case '\r':
    case '\n':
        return Result::Done;
    case kCtrlC:
        m_line.clear();
        return Result::Interrupted;
    case kBackspace:
    case kDelete:
        if (!m_line.isEmpty()) {
            m_line.chop(1);
            echo += "\b \b";
        }
        return Result::Editing;
    default:
        break;
    }
    const bool printable = byte >= 0x20 && byte < 0x7f;
    // Control bytes are ignored, and printable bytes past 256 characters are dropped without echo.
    if (printable && m_line.size() < kMaxLineLength) {
        m_line += byte;
        echo += byte;
    }
    return Result::Editing;
}

QByteArray LineEditor::takeLine()
{
    QByteArray line;
    line.swap(m_line);
    return line;
}
