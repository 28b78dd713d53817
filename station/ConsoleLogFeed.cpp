#include "ConsoleLogFeed.h"

#include <QPlainTextEdit>
#include <QTextCursor>

ConsoleLogFeed::ConsoleLogFeed(QPlainTextEdit *view, int maxLines, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_frame(this)
{
    // Older lines leave the top as new ones come; it also turns off the
    // view's undo history, which would otherwise keep every insertion.
    m_view->setMaximumBlockCount(maxLines);
    m_frame.setObjectName(QStringLiteral("LogFrame"));
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ConsoleLogFeed::enterGathered);
}

void ConsoleLogFeed::append(std::string_view bytes)
{
    m_gathered += m_text.fold(bytes);
    if (!m_frame.isActive())
        m_frame.start(0);
}

void ConsoleLogFeed::clear()
{
    m_view->clear();
    m_text.reset();
    m_gathered.clear();
}

// Inserts at the end of the document: the cost follows the text, not the
// size of the log. A frame starts with each insertion; one that ends with
// nothing gathered lets the next text in on the next pass.
void ConsoleLogFeed::enterGathered()
{
    if (m_gathered.isEmpty())
        return;
    QTextCursor end(m_view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(m_gathered);
    m_gathered.clear();
    m_frame.start(FrameMs);
}
