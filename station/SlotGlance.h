#pragma once

#include <QColor>
#include <QString>

// What a slot's tile shows of its station view: enough to tell from across
// the bench where each board is.
struct SlotGlance {
    QString verdict;
    QColor verdictColor;
    QString step;  // where the board is in its run
    QString clock; // the run clock, "time:H:MM:SS"
    QString wan;
    QString sn;
    bool portOpen = false;
};
