#pragma once

#include "ConsoleLogText.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <string_view>

class QPlainTextEdit;

// Feeds the board's console output into the log view. Text enters the view
// on the next pass of the event loop when the view has taken none in the
// last frame (200 ms), and is otherwise gathered and entered when the frame
// ends: streaming output is laid out and painted five times a second rather
// than for every chunk, and its cost follows the bytes, not the number of
// chunks. Never at once: the engine answers a prompt in the same pass, and
// the reply goes out ahead of the layout. The view keeps the newest
// maxLines lines.
class ConsoleLogFeed : public QObject {
    Q_OBJECT
public:
    static constexpr int FrameMs = 200;

    ConsoleLogFeed(QPlainTextEdit *view, int maxLines, QObject *parent = nullptr);

    void append(std::string_view bytes);
    // Empties the view and forgets what was gathered for it.
    void clear();

    // The view holds all text appended so far.
    bool caughtUp() const { return m_gathered.isEmpty(); }

private:
    void enterGathered();

    QPlainTextEdit *const m_view;
    ConsoleLogText m_text;
    QString m_gathered;
    QTimer m_frame; // from text gathered after a quiet frame, or from each insertion, until the frame ends
};
