/*
 * Shows one slot's summary inside a frame laid out by the Designer form. The constructor writes
 * the slot's number, F key and port once, display copies each SlotGlance into the labels,
 * setCurrent recolours the frame, and a left click is passed on as clicked.
 */
#include "SlotTile.h"

#include "ui_SlotTile.h"

#include <QMouseEvent>

SlotTile::SlotTile(int slot, const QString &port, QWidget *parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui::SlotTile>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("SlotTile%1").arg(slot));
    // Both placeholders take the slot number, so slot 3 reads "3  F3".
    ui->Title->setText(QStringLiteral("%1  F%1").arg(slot));
    ui->Port->setText(port);
    // The frame's colour tells the slot in front; the texts keep their own.
    for (QLabel *text : {ui->Title, ui->Clock, ui->Step, ui->Identity, ui->Port}) {
        QPalette black = text->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        text->setPalette(black);
    }
    setCurrent(false);
}

SlotTile::~SlotTile() = default;

void SlotTile::display(const SlotGlance &glance)
{
    ui->Verdict->setText(glance.verdict);
    QPalette palette = ui->Verdict->palette();
    palette.setColor(QPalette::WindowText, glance.verdictColor);
    ui->Verdict->setPalette(palette);
    // section from index 1 keeps everything after the first colon, so "time: 01:02" shows "
    // 01:02".
    ui->Clock->setText(glance.clock.section(QLatin1Char(':'), 1)); // "time:" off
    ui->Step->setText(glance.step);
    // Blank only when both are empty; otherwise both are joined, even when one of them is empty.
    ui->Identity->setText(glance.wan.isEmpty() && glance.sn.isEmpty() ? QString()
                                                                       : glance.wan + QLatin1String("  ") + glance.sn);
}

void SlotTile::setCurrent(bool current)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, current ? QColor(0x1E, 0x5A, 0xD8) : QColor(0x9A, 0x9A, 0x9A));
    palette.setColor(QPalette::Window, current ? QColor(0xF2, 0xF5, 0xFF) : QColor(0xFA, 0xFA, 0xFA));
    setPalette(palette);
}

void SlotTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mousePressEvent(event);
}
