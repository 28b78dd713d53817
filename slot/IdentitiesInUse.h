#pragma once

#include <QMap>
#include <QString>

// The pairs the station's slots hold right now, from the scan until the
// fields let go of them (the verdict, a reset, a refusal, the port closing):
// two boards at once must not get one WAN or one SN, though neither has
// passed yet and the journal cannot know.
class IdentitiesInUse {
public:
    // The slot now holding `wan` or `sn`, other than `slot`; 0 for none.
    int heldElsewhere(int slot, const QString &wan, const QString &sn) const;
    void hold(int slot, const QString &wan, const QString &sn);
    void release(int slot);

private:
    struct Pair {
        QString wan, sn;
    };
    QMap<int, Pair> m_held; // by slot number, from 1
};
