#pragma once

#include <QRect>
#include <QScrollBar>

// The console log's vertical scroll bar. Streaming text changes its range
// and value with every insertion, yet once the log is longer than a few screens
// the slider stays where it is, at the bottom: the bar repaints only when
// its slider moves on screen or reaches or leaves either end.
class LogScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &other) const
        {
            return slider == other.slider && atMinimum == other.atMinimum && atMaximum == other.atMaximum;
        }
    };
    Look look() const;

    Look m_painted;
    bool m_lookCheckQueued = false;
};
