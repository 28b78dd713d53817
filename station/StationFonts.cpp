/*
 * Registers fallback fonts for the named ones and rewrites widget fonts given in points as pixel
 * sizes.
 */
#include "StationFonts.h"

#include <QFont>
#include <QWidget>

#include <cmath>

void installFontSubstitutes()
{
    const QString zenHei = QStringLiteral("WenQuanYi Zen Hei");
    const QString zenHeiMono = QStringLiteral("WenQuanYi Zen Hei Mono");
    QFont::insertSubstitutions(QStringLiteral("宋体"), {zenHeiMono, zenHei});
    QFont::insertSubstitutions(QStringLiteral("MingLiU"), {zenHeiMono, zenHei});
    QFont::insertSubstitutions(QStringLiteral("PMingLiU"), {zenHei});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("DejaVu Sans"), zenHei});
}

namespace {
void pinFontSize(QWidget *widget)
{
    if (!widget->testAttribute(Qt::WA_SetFont))
        return; // inherits its parent's font, pinned already
    QFont font = widget->font();
    // A font already sized in pixels reports a point size of -1, so it is left as it is, and a
    // second pass changes nothing.
    if (font.pointSizeF() <= 0)
        return;
    // 9 points gives 9 × 96 / 72 = 12 pixels; 10.5 points gives 14.
    font.setPixelSize(int(std::lround(font.pointSizeF() * 96.0 / 72.0)));
    widget->setFont(font);
}
} // namespace

void pinFontSizesToPixels(QWidget *root)
{
    pinFontSize(root);
    for (QWidget *child : root->findChildren<QWidget *>())
        pinFontSize(child);
}
