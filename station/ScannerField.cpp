/*
 * Keeps input methods off in three ways: the widget attribute, a false answer to the ImEnabled
 * query, and ignoring any composition event that still arrives.
 */
#include "ScannerField.h"

#include <QInputMethodEvent>

ScannerField::ScannerField(QWidget *parent)
    : QLineEdit(parent)
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

QVariant ScannerField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void ScannerField::inputMethodEvent(QInputMethodEvent *event)
{
    event->ignore();
}
