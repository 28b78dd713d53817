#pragma once

#include "ConsoleThread.h"
#include "ControlsRelay.h"
#include "RunRecorder.h"
#include "StationConfig.h"
#include "StationControls.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class ConsoleLogFeed;
struct IdentityVerdict;
class LogScrollBar;
class QCloseEvent;
class QKeyEvent;
class QShowEvent;

namespace Ui {
class TForm_tavek;
}

// The station's one window, Form_tavek: port controls, the identity of the
// board under test, the verdict, the console log, the error list and the
// status bar. The serial link and the step engine work on the board
// console's own thread; what the engine shows reaches the controls through
// the relay. Controls carry their names as object names.
class TForm_tavek : public QWidget, public StationControls {
    Q_OBJECT
public:
    explicit TForm_tavek(const StationConfig &config, QWidget *parent = nullptr);
    ~TForm_tavek() override;

    // Runs `work` with the engine on its thread and waits for it; the window
    // has then taken in what the engine showed. For tests and benchmarks.
    void withEngine(const std::function<void(StepEngine &)> &work);
    // The board's console port; its signals come from the console's thread.
    SerialLink *consoleLink() const { return m_console.link(); }

    // Ends the session without asking, as at logout or on a termination
    // signal: the run is abandoned, the port closed and the script freed.
    void endSession();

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
    void armRun();
    void refuseIdentity();
    void identityChecked(quint64 lookup, const IdentityVerdict &verdict);
    void showLineJournal(bool configured, bool reachable, int waiting, const QString &problem);
    void showLocalJournal(const QString &problem);
    void showJournalState();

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

    StationConfig m_config;
    std::unique_ptr<Ui::TForm_tavek> ui;
    QTimer Timer1; // run clock
    QTimer Timer3; // serial-number settle timer
    LogScrollBar *m_logScrollBar; // owned by the log view
    ConsoleLogFeed *m_logFeed; // owned by the window
    std::unique_ptr<RunRecorder> m_recorder; // with a journal only
    quint64 m_lookups = 0;        // identity look-ups asked for so far
    quint64 m_awaitedLookup = 0;  // the one whose answer arms the run, 0 for none
    QString m_lineJournalState;
    QString m_localJournalState;
    ControlsRelay m_relay;
    // Last member: its thread ends first, so nothing reaches a dying window.
    ConsoleThread m_console;
    bool m_shown = false;
    bool m_ended = false;
};
