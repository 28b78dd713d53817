/*
 * Builds the bench panel and keeps it bound both ways to the Board. User toggles call the board,
 * and the board's powerChanged, faultChanged and stageChanged signals update the widgets. The echo
 * ends because a button set to the state it already has emits no toggled signal.
 */
#include "SimWindow.h"

#include "Board.h"

#include <QGroupBox>
#include <QScreen>
#include <QVBoxLayout>

SimWindow::SimWindow(Board &board, const QString &portText, QWidget *parent)
    : QWidget(parent), m_board(board)
{
    setWindowTitle(QStringLiteral("KV-M411 board"));
    auto *layout = new QVBoxLayout(this);

    auto *port = new QLabel(portText, this);
    port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(port);

    m_power = new QPushButton(QStringLiteral("Power"), this);
    m_power->setCheckable(true);
    m_power->setChecked(board.isPowered());
    // Comparing with the board first means that a setChecked coming from powerChanged, which emits
    // toggled again, does not switch the board a second time.
    connect(m_power, &QPushButton::toggled, &board, [&board](bool on) {
        if (on != board.isPowered()) {
            if (on)
                board.powerOn();
            else
                board.powerOff();
        }
    });
    connect(&board, &Board::powerChanged, m_power, &QPushButton::setChecked);
    layout->addWidget(m_power);

    auto *faults = new QGroupBox(QStringLiteral("Faults"), this);
    auto *faultLayout = new QVBoxLayout(faults);
    for (Fault fault : kAllFaults) {
        auto *faultSwitch = new QCheckBox(faultLabel(fault), faults);
        faultSwitch->setChecked(board.hasFault(fault));
        // The board is the context object, so these connections go away if the board is destroyed
        // before the window.
        connect(faultSwitch, &QCheckBox::toggled, &board,
                [&board, fault](bool on) { board.setFault(fault, on); });
        faultLayout->addWidget(faultSwitch);
        m_faultSwitches[fault] = faultSwitch;
    }
    connect(&board, &Board::faultChanged, this,
            [this](Fault fault, bool on) { m_faultSwitches.at(fault)->setChecked(on); });
    layout->addWidget(faults);

    m_status = new QLabel(this);
    layout->addWidget(m_status);
    connect(&board, &Board::stageChanged, this, &SimWindow::showStatus);
    showStatus();

    // The station's window opens at the screen's top left: this one goes to
    // the top right, beside it, so that its Power button is never hidden.
    adjustSize();
    // right() is the last pixel inside the area, so right() + 1 - width() puts the window flush
    // against the right edge.
    const QRect available = screen()->availableGeometry();
    move(available.right() + 1 - width(), available.top());
}

void SimWindow::showStatus()
{
    // Shows the stage only while the board is powered; it also runs on every stageChanged.
    m_status->setText(m_board.isPowered()
                          ? QStringLiteral("Power on: %1").arg(stageName(m_board.stage()))
                          : QStringLiteral("Power off"));
}
