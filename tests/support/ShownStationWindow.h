#pragma once

// The real station window, built from a given configuration and shown, with
// short ways to reach its controls and to work them as the operator does.
// Header-only; use it from Qt Test executables.

#include "ConsoleLogFeed.h"
#include "PanelStatusBar.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

class ShownStationWindow {
public:
    explicit ShownStationWindow(const StationConfig &config)
        : window(config)
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the station window never became active");
    }

    TForm_tavek window;

    template <class Control>
    Control *control(const char *name) const
    {
        auto *found = window.findChild<Control *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    QLineEdit *wan() const { return control<QLineEdit>("Edit_WAN"); }
    QLineEdit *sn() const { return control<QLineEdit>("Edit_sn"); }
    QComboBox *model() const { return control<QComboBox>("ComboBox_TYPE"); }
    QLabel *verdict() const { return control<QLabel>("Label_info"); }
    QPushButton *openButton() const { return control<QPushButton>("BTN_OPENCOM"); }
    QPushButton *resetButton() const { return control<QPushButton>("Button_reset"); }
    // The console log once the view has taken in all text fed so far.
    QString log() const
    {
        const ConsoleLogFeed *feed = control<ConsoleLogFeed>("LogFeed");
        if (!QTest::qWaitFor([feed] { return feed->caughtUp(); }))
            qWarning("the console log view never took in all text fed to it");
        return control<QPlainTextEdit>("Memo_FEEDBACK")->toPlainText();
    }
    QString errors() const { return control<QPlainTextEdit>("Memo_ERROR")->toPlainText(); }
    QString panel(int index) const { return control<PanelStatusBar>("StatusBar1")->panelText(index); }
    QColor verdictColor() const { return verdict()->palette().color(QPalette::WindowText); }
    // The engine's record as it is now.
    const RunRecord record()
    {
        RunRecord now;
        window.withEngine([&now](StepEngine &engine) { now = engine.record(); });
        return now;
    }
    bool replyPending()
    {
        bool pending = false;
        window.withEngine([&pending](StepEngine &engine) { pending = engine.replyPending(); });
        return pending;
    }
    void changeRecord(const std::function<void(RunRecord &)> &change)
    {
        window.withEngine([&change](StepEngine &engine) { change(engine.record()); });
    }

    // Chooses the port in the selector and opens it with the open/close
    // button, as the operator does.
    void openPort(const QString &portName)
    {
        auto *ports = control<QComboBox>("ComboBox_COM");
        ports->setCurrentIndex(ports->findText(portName));
        QTest::mouseClick(openButton(), Qt::LeftButton);
    }

    // One console chunk, straight into the receive handler; the window has
    // taken in what came of it on return.
    void feed(const QByteArray &chunk)
    {
        window.withEngine([&chunk](StepEngine &engine) { engine.Comm1ReceiveData(chunk.constData(), uint16_t(chunk.size())); });
    }

    // Scans the board's identity as a barcode scanner types it, and waits
    // for the serial number to settle.
    void scanIdentity(const QString &wanText, const QString &snText)
    {
        QTest::keyClicks(wan(), wanText);
        QTest::keyClicks(sn(), snText);
        QTRY_VERIFY(!control<QTimer>("Timer3")->isActive());
    }
};

// Answers the next modal message box with `button` once it is up, and
// tells what it asked.
struct ModalAnswer {
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

inline void answerNextMessageBox(QMessageBox::StandardButton button, ModalAnswer *seen)
{
    QTimer::singleShot(0, [button, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->buttons = box->standardButtons();
        box->button(button)->click();
    });
}
