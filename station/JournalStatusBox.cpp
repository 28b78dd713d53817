/*
 * Keeps three pieces of journal state: the local failure, the line status and the attention lines.
 * Each is set by its own Journal signal, and after every change the red text box is rewritten from
 * all three. A new attention list may also open a non-blocking warning box whose OK calls
 * Journal::acknowledgeConflicts.
 */
#include "JournalStatusBox.h"

#include "Journal.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>

JournalStatusBox::JournalStatusBox(Journal &journal, QPlainTextEdit *box, bool asksToAcknowledge, QWidget *window)
    : QObject(window)
    , m_journal(journal)
    , m_box(box)
    , m_asksToAcknowledge(asksToAcknowledge)
    , m_window(window)
{
    // The red is set once here, and every later text in the box takes it.
    QPalette red = m_box->palette();
    red.setColor(QPalette::Text, Qt::red);
    m_box->setPalette(red);
    connect(&journal, &Journal::lineStatusChanged, this, &JournalStatusBox::lineStatus);
    connect(&journal, &Journal::localFailure, this, &JournalStatusBox::localStatus);
    connect(&journal, &Journal::lineAttention, this, &JournalStatusBox::attention);
}

// Records waiting while the line answers are on their way: nothing to say.
void JournalStatusBox::lineStatus(bool configured, bool reachable, int waiting, const QString &problem)
{
    // For example, unconfigured clears the line text. Reachable with problem "refused" shows "Line
    // journal: refused". Unreachable with 5 waiting shows the count, then the problem on a second
    // line if there is one.
    if (!configured || (reachable && problem.isEmpty()))
        m_line.clear();
    else if (reachable)
        m_line = QStringLiteral("Line journal: %1").arg(problem);
    else
        m_line = QStringLiteral("Line journal UNREACHABLE: %1 records waiting").arg(waiting)
            + (problem.isEmpty() ? QString() : QStringLiteral("\n") + problem);
    show();
}

void JournalStatusBox::localStatus(const QString &problem)
{
    m_local = problem.isEmpty() ? QString() : QStringLiteral("Local journal FAILING: ") + problem;
    show();
}

void JournalStatusBox::attention(const QStringList &lines)
{
    // The box is raised only for a list that differs from the last one, so a repeated signal with
    // the same lines does not ask again.
    const bool news = lines != m_attention;
    m_attention = lines;
    show();
    if (!m_asksToAcknowledge || !news || lines.isEmpty())
        return;
    // An older box that is still open is closed, so only the newest list waits for OK.
    if (m_asking)
        m_asking->close();
    // Up until the operator's OK: the line holds something a person must see.
    m_asking = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                               lines.join(QLatin1Char('\n')), QMessageBox::Ok, m_window);
    m_asking->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_asking, &QMessageBox::accepted, &m_journal, &Journal::acknowledgeConflicts);
    m_asking->open();
}

void JournalStatusBox::show()
{
    QStringList lines;
    // Fixed order: local failure, then line state, then each attention line.
    for (const QString &state : {m_local, m_line})
        if (!state.isEmpty())
            lines << state;
    lines << m_attention;
    m_box->setPlainText(lines.join(QLatin1Char('\n')));
}
