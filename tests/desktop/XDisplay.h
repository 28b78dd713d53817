#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// A virtual X display of its own (Xvfb picks a free number) and the operator's
// hands and eyes on it: xdotool for the mouse and keyboard, ImageMagick's
// import for screenshots. Ended with the object.
class XDisplay {
public:
    ~XDisplay();

    // Starts the server; false when it did not come up.
    bool start();
    // ":N", for DISPLAY.
    QString name() const { return m_name; }

    // The id of the first visible window whose title matches the regular
    // expression, waiting up to timeoutMs for it; empty when none came.
    QString findWindow(const QString &title, int timeoutMs);
    // Clicks the left button at a point of the window.
    bool click(const QString &window, QPoint at);
    // Types text on the keyboard, as a barcode scanner does.
    bool type(const QString &text);
    // Presses a key combination, such as "ctrl+a".
    bool key(const QString &keys);
    // The window as it is on the screen; null when it could not be taken.
    QImage screenshot(const QString &window);

private:
    // Runs a program on this display; its standard output, or nothing when it failed.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments, int timeoutMs = 10000);

    QProcess m_server;
    QString m_name;
};
