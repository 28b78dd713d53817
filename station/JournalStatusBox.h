#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class Journal;
class QMessageBox;
class QPlainTextEdit;
class QWidget;

// The configuration box (配置信息) tells the journals' state, in red, and
// stays empty while all is well: the local journal writes, and the line
// journal is either not configured or reachable without a problem, with
// nothing refused and no conflict to acknowledge. Conflicts and refused
// records found on the line are also put to the operator in a message box
// whose OK acknowledges them, when `asksToAcknowledge`.
class JournalStatusBox : public QObject {
    Q_OBJECT
public:
    JournalStatusBox(Journal &journal, QPlainTextEdit *box, bool asksToAcknowledge, QWidget *window);

private:
    void lineStatus(bool configured, bool reachable, int waiting, const QString &problem);
    void localStatus(const QString &problem);
    void attention(const QStringList &lines);
    void show();

    Journal &m_journal;
    QPlainTextEdit *const m_box;
    const bool m_asksToAcknowledge;
    QWidget *const m_window;
    QString m_local;
    QString m_line;
    QStringList m_attention;
    QPointer<QMessageBox> m_asking; // the acknowledgment box while it is up
};
