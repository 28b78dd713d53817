/*
 * Draws a PanelStatusBar inside a plain widget filled with a fixed background colour. Each panel
 * is then checked through the text and rectangle the bar reports and through the pixels of a grab
 * of the window. inkIn and hasPixelOf scan a rectangle pixel by pixel, and any pixel unlike the
 * background counts as ink. init builds a fresh window and bar before each test, and cleanup
 * deletes the window, which as the bar's parent deletes the bar with it.
 */
#include "PanelStatusBar.h"

#include <QImage>
#include <QTest>

namespace {
// inkIn compares against exactly this colour, so init must paint the window with the same value.
const QColor kBackground(173, 167, 254);

// Bounding box of the pixels in `area` that differ from the background.
QRect inkIn(const QImage &image, const QRect &area)
{
    // Uniting an empty QRect with a 1x1 rect yields that rect, so ink grows into the bounding box
    // and stays empty when no pixel differs.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != kBackground)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

bool hasPixelOf(const QImage &image, const QRect &area, const QColor &color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}
} // namespace

// The status bar as drawn on the window's background.
class TestPanelStatusBar : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(940, 31);
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, kBackground);
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        m_bar = new PanelStatusBar(m_window.get());
        m_bar->setGeometry(0, 0, 940, 31);
        // A fixed bold font keeps the drawn glyphs from depending on the machine's default font.
        QFont font(QStringLiteral("宋体"));
        font.setBold(true);
        m_bar->setFont(font);
    }

    void cleanup() { m_window.reset(); }

    void panels()
    {
        QCOMPARE(m_bar->panelCount(), 4);
        QCOMPARE(m_bar->panelText(0), QStringLiteral("time:0:00:00"));
        QCOMPARE(m_bar->panelText(1), QStringLiteral("pass: 0"));
        QCOMPARE(m_bar->panelText(2), QStringLiteral("fail: 0"));
        QVERIFY(!m_bar->panelText(3).isEmpty());
        // The panels sit edge to edge: 0+170=170, 170+120=290, 290+120=410 and 410+500=910, which
        // leaves the last 30 of the 940 pixels outside every panel.
        QCOMPARE(m_bar->panelRect(0), QRect(0, 0, 170, 31));
        QCOMPARE(m_bar->panelRect(1), QRect(170, 0, 120, 31));
        QCOMPARE(m_bar->panelRect(2), QRect(290, 0, 120, 31));
        QCOMPARE(m_bar->panelRect(3), QRect(410, 0, 500, 31));

        m_bar->setPanelText(2, QStringLiteral("fail: 12"));
        QCOMPARE(m_bar->panelText(2), QStringLiteral("fail: 12"));
    }

    // Each panel's text in its colour, from the panel's top-left corner, on
    // the window's own background.
    void drawing()
    {
        const QImage image = m_window->grab().toImage();
        const QColor colors[] = {Qt::blue, QColor(0, 128, 0), Qt::red, QColor(128, 0, 128)};
        for (int panel = 0; panel < 4; ++panel) {
            const QRect rect = m_bar->panelRect(panel);
            QVERIFY2(hasPixelOf(image, rect, colors[panel]), qPrintable(QString::number(panel)));
            const QRect ink = inkIn(image, rect);
            // The ink must start within 5 pixels of the panel's left edge and above y=10.
            QVERIFY(ink.left() - rect.left() < 6);
            QVERIFY(ink.top() < 10);
        }
        // (939, 30) lies right of the last panel, which ends at x=909, so it must show the
        // background.
        QCOMPARE(image.pixelColor(939, 30), kBackground);
    }

    // A text wider than its panel is cut at the panel's edge.
    void clippedToPanel()
    {
        m_bar->setPanelText(1, QStringLiteral("pass: 1234567890123456789"));
        m_bar->setPanelText(2, QString());
        const QImage image = m_window->grab().toImage();
        // Panel 2 is emptied so that no ink can come from its own text, and ink reaching exactly
        // panel 1's right edge, with none in panel 2, shows the long text was cut at the edge.
        QCOMPARE(inkIn(image, m_bar->panelRect(1)).right(), m_bar->panelRect(1).right());
        QCOMPARE(inkIn(image, m_bar->panelRect(2)), QRect());
    }

private:
    std::unique_ptr<QWidget> m_window;
    PanelStatusBar *m_bar = nullptr;
};

QTEST_MAIN(TestPanelStatusBar)
#include "tst_panelstatusbar.moc"
