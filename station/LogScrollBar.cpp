#include "LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

void LogScrollBar::hold()
{
    m_held = true;
}

void LogScrollBar::release()
{
    m_held = false;
    if (!(look() == m_painted))
        update();
}

void LogScrollBar::sliderChange(SliderChange change)
{
    const bool onlyNumbers = change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (onlyNumbers && (m_held || look() == m_painted))
        return;
    QScrollBar::sliderChange(change);
}

void LogScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

LogScrollBar::Look LogScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look shown;
    shown.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    shown.atMinimum = value() == minimum();
    shown.atMaximum = value() == maximum();
    return shown;
}
