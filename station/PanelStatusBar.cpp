/*
 * Draws four fixed-width coloured text panels from left to right; setPanelText repaints only the
 * rectangle of the panel that changed.
 */
#include "PanelStatusBar.h"

#include <QPainter>

PanelStatusBar::PanelStatusBar(QWidget *parent)
    : QWidget(parent)
    , m_panels{
          {170, Qt::blue, QStringLiteral("time:0:00:00")},
          {120, QColor(0, 128, 0), QStringLiteral("pass: 0")},
          {120, Qt::red, QStringLiteral("fail: 0")},
          {500, QColor(128, 0, 128), QStringLiteral("KV-M411 bench station")},
      }
{
}

int PanelStatusBar::panelCount() const
{
    return int(m_panels.size());
}

QString PanelStatusBar::panelText(int panel) const
{
    return m_panels.value(panel).text;
}

void PanelStatusBar::setPanelText(int panel, const QString &text)
{
    // Out-of-range panels and unchanged text are ignored, so setting the same text again costs no
    // repaint.
    if (panel < 0 || panel >= panelCount() || m_panels[panel].text == text)
        return;
    m_panels[panel].text = text;
    update(panelRect(panel));
}

QRect PanelStatusBar::panelRect(int panel) const
{
    // The left edge is the sum of the widths before it: panel 2 starts at 170 + 120 = 290 and is
    // 120 wide, with the bar's full height.
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += m_panels[i].width;
    return QRect(left, 0, m_panels.value(panel).width, height());
}

void PanelStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont panelFont = font();
    // Every panel uses the widget's font at 18 points.
    panelFont.setPointSize(18);
    painter.setFont(panelFont);
    painter.setBackgroundMode(Qt::TransparentMode);
    for (int panel = 0; panel < panelCount(); ++panel)
        StatusBar1DrawPanel(painter, panel, panelRect(panel));
}

void PanelStatusBar::StatusBar1DrawPanel(QPainter &painter, int panel, const QRect &rect) const
{
    painter.save();
    // Clipping keeps text longer than its panel from spilling into the next; save and restore undo
    // the clip and the pen.
    painter.setClipRect(rect);
    painter.setPen(m_panels[panel].color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_panels[panel].text);
    painter.restore();
}
