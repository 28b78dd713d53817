#pragma once

#include "IdentitiesInUse.h"
#include "StationConfig.h"

#include <QList>
#include <QWidget>

#include <memory>

class SlotScanner;
class SlotTile;
class TForm_tavek;

namespace Ui {
class SlotsWindow;
}

// Several boards at once at one station: one tile per slot shows every
// board at a glance, and the station view of one slot (its port, identity,
// verdict, log and errors, as the lone station has them) stands beside
// them. A click on a tile, its key F1-F8, or a scan of the slot's label
// "SLOT-<n>" brings that slot forward with its identity field focused. Each
// slot is a whole station of its own: its port, engine, pauses, record,
// verdict, clock and tallies; no two slots hold one WAN or one SN at once.
class SlotsWindow : public QWidget {
    Q_OBJECT
public:
    // One configuration per slot, in slot order; each names its port in
    // `slotPort`. The slot numbers and the shared identities are filled in.
    explicit SlotsWindow(QList<StationConfig> configs, QWidget *parent = nullptr);
    ~SlotsWindow() override;

    int slotCount() const { return m_views.size(); }
    // By number, from 1.
    TForm_tavek *view(int slot) const { return m_views.at(slot - 1); }
    int currentSlot() const { return m_current; }
    void selectSlot(int slot);

    // Ends every slot's session without asking, as at logout or on a signal.
    void endSession();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refuseScan(const QString &text);

    std::unique_ptr<Ui::SlotsWindow> ui;
    IdentitiesInUse m_inUse;
    QList<TForm_tavek *> m_views; // owned by the view stack
    QList<SlotTile *> m_tiles;    // owned by the tile grid
    SlotScanner *m_scanner;
    int m_current = 0;
};
