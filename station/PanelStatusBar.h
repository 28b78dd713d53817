#pragma once

#include <QColor>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainter;

// The station window's status bar: four owner-drawn text panels side by
// side (run clock, pass tally, fail tally, credit line) on the window's own
// background.
class PanelStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit PanelStatusBar(QWidget *parent = nullptr);

    int panelCount() const;
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString &text);
    // The panel's rectangle within the bar.
    QRect panelRect(int panel) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Panel {
        int width;
        QColor color;
        QString text;
    };

    // Draws one panel's text in its colour at the rectangle's top-left,
    // clipped to the rectangle.
    void StatusBar1DrawPanel(QPainter &painter, int panel, const QRect &rect) const;

    QVector<Panel> m_panels;
};
