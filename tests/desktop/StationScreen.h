#pragma once

// Where an operator looks and clicks on the station's window, in the
// window's own coordinates, as its fixed layout (station/TForm_tavek.ui)
// places the controls; and what the colours there mean.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace StationScreen {

constexpr QPoint kOpenPortButton(60, 100);
const QRect kPortLamp(126, 89, 32, 32);
const QRect kSerialNumberField(344, 78, 193, 24);
const QRect kVerdictLabel(560, 17, 343, 97);

const QColor kLampOn(0x2f, 0xd1, 0x2f); // the green lamp of an open port
const QColor kLime(0, 255, 0);          // PASS
const QColor kRed(255, 0, 0);           // FAIL, ERROR

inline int pixelsOf(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.valid(x, y) && image.pixelColor(x, y) == color;
    }
    return count;
}

} // namespace StationScreen
