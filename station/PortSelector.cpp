/*
 * Refills the combo box from the lister just before each popup opens.
 */
#include "PortSelector.h"

PortSelector::PortSelector(QWidget *parent)
    : QComboBox(parent)
{
}

void PortSelector::refresh()
{
    if (!m_lister)
        return;
    const QStringList ports = m_lister();
    QStringList listed;
    for (int i = 0; i < count(); ++i)
        listed.append(itemText(i));
    // An unchanged list is left alone, so the selection is not disturbed.
    if (ports == listed)
        return;
    const QString selected = currentText();
    clear();
    addItems(ports);
    const int kept = findText(selected);
    // If the selected port has vanished, the first port is selected.
    setCurrentIndex(kept >= 0 ? kept : 0);
}

void PortSelector::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
