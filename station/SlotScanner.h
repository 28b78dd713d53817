#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QKeyEvent;
class QWidget;

// Reads what a barcode scanner types into a window of several slots. A
// slot's label "SLOT-<n>" brings slot n forward: its keystrokes are held
// while they may still spell a label, and go on to the field they were
// typed into as soon as they cannot. Scanned text that no slot's identity
// field is there to take (the focus on a button, a list, nothing) is
// refused rather than typed into whatever has the focus.
class SlotScanner : public QObject {
    Q_OBJECT
public:
    // Watches the key presses that reach `window` or its children.
    SlotScanner(QWidget *window, int slotCount, QObject *parent = nullptr);
    ~SlotScanner() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void slotScanned(int slot);
    void strayScan(const QString &text);

private:
    struct Held {
        QPointer<QWidget> target;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    bool scanned(QKeyEvent *key);
    void release();
    void replay(const Held &held);
    bool identityFieldFocused() const;

    QWidget *const m_window;
    const int m_slots;
    QList<Held> m_held;   // keystrokes that may still spell "SLOT-<n>"
    QString m_stray;      // scanned text refused so far, told at the burst's end
    QTimer m_burstEnd;    // a scanner's burst is over once the keys pause
    bool m_replaying = false;
};
