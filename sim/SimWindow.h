#pragma once

#include "Fault.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <map>

class Board;

// The bench panel of the simulated board: the power switch, the fault
// switches and what the board is doing. It follows changes made through
// the control commands too.
class SimWindow : public QWidget {
    Q_OBJECT
public:
    SimWindow(Board &board, const QString &portText, QWidget *parent = nullptr);

    QPushButton *powerButton() const { return m_power; }
    QCheckBox *faultSwitch(Fault fault) const { return m_faultSwitches.at(fault); }
    QLabel *statusLabel() const { return m_status; }

private:
    void showStatus();

    Board &m_board;
    QPushButton *m_power;
    std::map<Fault, QCheckBox *> m_faultSwitches;
    QLabel *m_status;
};
