#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

// The port selector. Each time it opens it lists the ports present now, so
// an adapter plugged in after start appears; the selected port stays
// selected while it exists.
class PortSelector : public QComboBox {
    Q_OBJECT
public:
    using PortLister = std::function<QStringList()>;

    explicit PortSelector(QWidget *parent = nullptr);

    void setPortLister(PortLister lister) { m_lister = std::move(lister); }
    // Fills the list afresh, keeping the selection where it can.
    void refresh();

    void showPopup() override;

private:
    PortLister m_lister;
};
