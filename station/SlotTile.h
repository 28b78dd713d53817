#pragma once

#include "SlotGlance.h"

#include <QFrame>

#include <memory>

namespace Ui {
class SlotTile;
}

// One slot at a glance, readable from across the bench: its number and key,
// the verdict word in the station's colours, the run clock, the step the
// board is at, its identity and its port. A click brings the slot forward.
class SlotTile : public QFrame {
    Q_OBJECT
public:
    SlotTile(int slot, const QString &port, QWidget *parent = nullptr);
    ~SlotTile() override;

    void display(const SlotGlance &glance);
    // The slot whose station view is in front is framed.
    void setCurrent(bool current);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<Ui::SlotTile> ui;
};
