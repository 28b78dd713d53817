#pragma once

#include "BoardSlot.h"
#include "SlotGlance.h"
#include "StationConfig.h"
#include "StationControls.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ConsoleLogFeed;
class LogScrollBar;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace Ui {
class TForm_tavek;
}

// The station's one window, Form_tavek: port controls, the identity of the
// board under test, the verdict, the console log, the error list and the
// status bar. The board's port, engine, record and identity gate are its
// slot; the engine shows what it does on these controls directly, on the
// window's thread. Controls carry their names as object names.
class TForm_tavek : public QWidget, public StationControls {
    Q_OBJECT
public:
    explicit TForm_tavek(const StationConfig &config, QWidget *parent = nullptr);
    ~TForm_tavek() override;

    // Runs `work` with the engine. For tests and benchmarks.
    void withEngine(const std::function<void(StepEngine &)> &work) { work(m_slot.engine()); }
    // The board's console port.
    SerialLink *consoleLink() { return &m_slot.link(); }

    // Ends the session without asking, as at logout or on a termination
    // signal: the run is abandoned, the port closed and the script freed.
    void endSession();

    // What the window does when first shown, for a window that is one of
    // several slots and may be shown later than the station starts; once.
    void start();
    // The keyboard focus to the first identity field that takes input.
    void focusIdentity();
    // Where this board is, for a tile; glanceChanged() says it may differ.
    SlotGlance glance() const;

signals:
    void glanceChanged();

public:
    // StationControls
    void appendConsoleLog(std::string_view bytes) override;
    void restartConsoleLog(std::string_view bytes) override;
    bool errorListEmpty() const override;
    void AppendError(const std::string &message) override;
    void showVerdict(Verdict verdict) override;
    void showStatus(StatusPanel panel, const std::string &text) override;
    void startRunClock() override;
    void stopRunClock() override;
    std::string wanText() const override;
    std::string snText() const override;
    void readyForNextBoard() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void BTN_OPENCOMClick();
    void Button_resetClick();
    void Memo_FEEDBACKChange();
    bool Edit_WANKeyPress(const QKeyEvent *key); // true: the key is swallowed
    void Edit_WANChange();
    void Edit_snChange();
    void Timer3Timer();
    void refuseIdentity();
    void identityRefused(const QString &message);
    void appendWarning(const QString &message);

    void openPort();
    void closePort();
    void showClosedPort();
    void portLost(const QString &message);
    void showSerialError(const QString &message);
    void showTftpFailure(const QString &message);
    void clearLists();
    void clearErrors();
    void identityEdited();
    void unlockIdentity();
    bool serialComplete() const;
    void takeFocus(QWidget *field);

    StationConfig m_config;
    std::unique_ptr<Ui::TForm_tavek> ui;
    QTimer Timer1; // run clock
    QTimer Timer3; // serial-number settle timer
    LogScrollBar *m_logScrollBar; // owned by the log view
    ConsoleLogFeed *m_logFeed; // owned by the window
    int m_errorCount = 0; // errors in the list; warnings there do not count
    BoardSlot m_slot;
    bool m_shown = false;
    bool m_ended = false;
};
