#pragma once

#include <QLineEdit>

// A one-line field that a barcode scanner types into. Input methods are off
// for it, as in factory scanner fields: on a Chinese desktop an active input
// method would compose or swallow the letters a scanner types, so the field
// takes keystrokes only and composed text never enters it.
class ScannerField : public QLineEdit {
    Q_OBJECT
public:
    explicit ScannerField(QWidget *parent = nullptr);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void inputMethodEvent(QInputMethodEvent *event) override;
};
