#include "SlotScanner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
const QString kLabel = QStringLiteral("SLOT-");
// A scanner types a label in a few milliseconds; an operator's keys come
// further apart. Longer than this between keys ends the burst.
constexpr int kBurstGapMs = 150;

// Characters of a scanned label, WAN or serial number.
bool scanCharacter(const QString &text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    return c.isLetterOrNumber() || c == QLatin1Char(':') || c == QLatin1Char('-');
}
} // namespace

SlotScanner::SlotScanner(QWidget *window, int slotCount, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_slots(slotCount)
{
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(kBurstGapMs);
    connect(&m_burstEnd, &QTimer::timeout, this, &SlotScanner::release);
    qApp->installEventFilter(this);
}

SlotScanner::~SlotScanner()
{
    qApp->removeEventFilter(this);
}

bool SlotScanner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || m_replaying)
        return false;
    // Once, where the key goes first: the focused widget, or the window
    // when nothing in it has the focus (not again as it passes to parents).
    QWidget *first = QApplication::focusWidget() ? QApplication::focusWidget() : m_window;
    if (watched != first || first->window() != m_window)
        return false;
    return scanned(static_cast<QKeyEvent *>(event));
}

// True: the key is taken here, held or refused.
bool SlotScanner::scanned(QKeyEvent *key)
{
    const QString text = key->text();
    if (!scanCharacter(text)) {
        release(); // the burst, whatever it was, is over
        return false;
    }
    m_burstEnd.start();
    QString spelled;
    for (const Held &held : qAsConst(m_held))
        spelled += held.text;
    spelled += text;
    spelled = spelled.toUpper();

    if (spelled.size() == kLabel.size() + 1 && spelled.startsWith(kLabel)) {
        const int slot = spelled.back().digitValue();
        if (slot >= 1 && slot <= m_slots) {
            m_held.clear();
            m_stray.clear();
            emit slotScanned(slot);
            return true;
        }
    }
    if (kLabel.startsWith(spelled)) {
        m_held.append({QApplication::focusWidget(), key->key(), key->modifiers(), text});
        return true;
    }
    // Not a label: what was held goes where it was typed, then this key.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &one : held)
        replay(one);
    if (identityFieldFocused())
        return false;
    m_stray += text;
    return true;
}

// The burst ended: keys held for a label that never came go on their way.
void SlotScanner::release()
{
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &one : held)
        replay(one);
    if (!m_stray.isEmpty())
        emit strayScan(std::exchange(m_stray, {}));
}

void SlotScanner::replay(const Held &held)
{
    if (!held.target || !identityFieldFocused()) {
        m_stray += held.text;
        return;
    }
    QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
    QKeyEvent up(QEvent::KeyRelease, held.key, held.modifiers, held.text);
    m_replaying = true;
    QCoreApplication::sendEvent(held.target, &press);
    QCoreApplication::sendEvent(held.target, &up);
    m_replaying = false;
}

// An enabled WAN or SN field of a slot has the keyboard focus.
bool SlotScanner::identityFieldFocused() const
{
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    return field && field->isEnabled() && field->window() == m_window
        && (field->objectName() == QLatin1String("Edit_WAN") || field->objectName() == QLatin1String("Edit_sn"));
}
