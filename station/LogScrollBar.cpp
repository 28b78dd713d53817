#include "LogScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

// Range and value change in steps (the range grows, then the view scrolls to
// the new end), so whether the bar looks different is judged once the
// current event is done, from where the slider ended up.
void LogScrollBar::sliderChange(SliderChange change)
{
    const bool onlyNumbers = change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (!onlyNumbers) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (m_lookCheckQueued)
        return;
    m_lookCheckQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_lookCheckQueued = false;
        if (!(look() == m_painted))
            update();
    }, Qt::QueuedConnection);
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
