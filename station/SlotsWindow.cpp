/*
 * Builds the window of several slots: each configuration yields a station view in the view stack
 * and a tile in a two-column grid. A tile click, an F key and a scanned slot label each call
 * selectSlot, which frames the tile, raises the view and focuses its identity field. Each view's
 * glanceChanged redraws its own tile, and every view gets a pointer to the one m_inUse this window
 * owns.
 */
#include "SlotsWindow.h"

#include "QuitQuestion.h"
#include "SlotScanner.h"
#include "SlotTile.h"
#include "TForm_tavek.h"
#include "ui_SlotsWindow.h"

#include <QCloseEvent>
#include <QShortcut>

namespace {
constexpr int kTileColumns = 2;
} // namespace

SlotsWindow::SlotsWindow(QList<StationConfig> configs, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::SlotsWindow>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    QPalette refusal = ui->ScanMessage->palette();
    refusal.setColor(QPalette::WindowText, Qt::red);
    ui->ScanMessage->setPalette(refusal);

    for (int index = 0; index < configs.size(); ++index) {
        const int slot = index + 1;
        // The copy is changed before the view is built from it, so the view receives its slot
        // number and the shared identities.
        StationConfig &config = configs[index];
        config.slot = slot;
        config.identitiesInUse = &m_inUse;
        auto *view = new TForm_tavek(config);
        view->setObjectName(QStringLiteral("Slot%1").arg(slot));
        ui->Views->addWidget(view);
        m_views.append(view);

        auto *tile = new SlotTile(slot, config.slotPort, ui->Tiles);
        // Slot 5 (index 4) lands in row 2, column 0.
        ui->TileGrid->addWidget(tile, index / kTileColumns, index % kTileColumns);
        m_tiles.append(tile);
        connect(tile, &SlotTile::clicked, this, [this, slot] { selectSlot(slot); });
        connect(view, &TForm_tavek::glanceChanged, tile, [tile, view] { tile->display(view->glance()); });
        tile->display(view->glance());

        // F-key codes follow one another, so index 2 gives F3. WindowShortcut makes the keys work
        // wherever the focus is within this window.
        auto *key = new QShortcut(QKeySequence(Qt::Key_F1 + index), this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, slot] { selectSlot(slot); });
    }

    // Made after the loop because it takes the final slot count.
    m_scanner = new SlotScanner(this, slotCount(), this);
    connect(m_scanner, &SlotScanner::slotScanned, this, &SlotsWindow::selectSlot);
    connect(m_scanner, &SlotScanner::strayScan, this, &SlotsWindow::refuseScan);
    if (!m_views.isEmpty())
        selectSlot(1);
}

// The slots go first, while the identities they hold still exist.
SlotsWindow::~SlotsWindow()
{
    qDeleteAll(m_views);
}

void SlotsWindow::selectSlot(int slot)
{
    // A number with no slot behind it, such as 9 with eight slots, does nothing. m_current stays 0
    // until the first selection.
    if (slot < 1 || slot > slotCount())
        return;
    if (m_current > 0)
        m_tiles.at(m_current - 1)->setCurrent(false);
    m_current = slot;
    m_tiles.at(slot - 1)->setCurrent(true);
    ui->Views->setCurrentWidget(view(slot));
    // Clears a refusal shown for an earlier scan.
    ui->ScanMessage->clear();
    view(slot)->focusIdentity();
}

// A scan that no slot's identity field was waiting for lands nowhere.
void SlotsWindow::refuseScan(const QString &text)
{
    ui->ScanMessage->setText(
        QStringLiteral("Scan \"%1\" refused: no slot's WAN or SN field has the focus. Scan the slot's SLOT-n label "
                       "(or press its F key) first.")
            .arg(text));
}

// Every slot starts with the window, shown in front or not.
void SlotsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    for (TForm_tavek *view : qAsConst(m_views))
        view->start();
}

void SlotsWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open with no session ended.
    if (!askToQuit(this)) {
        event->ignore();
        return;
    }
    endSession();
    event->accept();
}

void SlotsWindow::endSession()
{
    for (TForm_tavek *view : qAsConst(m_views))
        view->endSession();
}
