// The relay between the engine's thread and the window: what the engine
// shows arrives whole and in order, questions are answered at once, and
// text the operator cleared before it arrived stays cleared.

#include "ControlsRelay.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <string>
#include <vector>

namespace {

// The window's side: writes down what it is asked to show.
class ShownControls : public StationControls {
public:
    std::vector<std::string> shown;

    void appendConsoleLog(std::string_view bytes) override { shown.push_back("log " + std::string(bytes)); }
    void restartConsoleLog(std::string_view bytes) override { shown.push_back("restart " + std::string(bytes)); }
    bool errorListEmpty() const override { return true; }
    void AppendError(const std::string &message) override { shown.push_back("error " + message); }
    void showVerdict(Verdict verdict) override { shown.push_back("verdict " + std::to_string(int(verdict))); }
    void showStatus(StatusPanel, const std::string &text) override { shown.push_back("status " + text); }
    void startRunClock() override { shown.push_back("clock on"); }
    void stopRunClock() override { shown.push_back("clock off"); }
    std::string wanText() const override { return {}; }
    std::string snText() const override { return {}; }
    void readyForNextBoard() override { shown.push_back("next"); }
};

// The engine's side on a thread of its own.
struct Rig {
    Rig()
        : relay(window, &context)
    {
        engineThread.start();
    }
    ~Rig()
    {
        engineThread.quit();
        engineThread.wait();
    }
    // Runs `pass` on the engine's thread as one pass, delivered at its end.
    template <class Pass>
    void onEngine(const Pass &pass)
    {
        QObject onThread;
        onThread.moveToThread(&engineThread);
        QMetaObject::invokeMethod(&onThread, [&] { pass(); relay.deliver(); }, Qt::BlockingQueuedConnection);
    }

    ShownControls window;
    QObject context;
    ControlsRelay relay;
    QThread engineThread;
};

using Shown = std::vector<std::string>;

} // namespace

class TestControlsRelay : public QObject {
    Q_OBJECT
private slots:
    // A pass reaches the window in one go, after the pass and in order.
    void passArrivesWhole()
    {
        Rig rig;
        rig.onEngine([&] {
            rig.relay.restartConsoleLog("U-Boot");
            rig.relay.startRunClock();
            rig.relay.showVerdict(StationControls::Verdict::Pass);
            rig.relay.stopRunClock();
            rig.relay.readyForNextBoard();
        });
        QVERIFY(rig.window.shown.empty()); // not before the window's loop runs
        QCoreApplication::sendPostedEvents(&rig.context);
        QCOMPARE(rig.window.shown, (Shown{"restart U-Boot", "clock on", "verdict 1", "clock off", "next"}));
    }

    // Log or error text still on its way when the operator clears the list
    // is dropped; the engine knows at once the error list is no longer empty,
    // and empty again after the clear.
    void clearedTextStaysCleared()
    {
        Rig rig;
        rig.relay.identityChanged("A4:5E:60:0C:11:F7", "KV411A2311070000123");
        rig.onEngine([&] {
            rig.relay.appendConsoleLog("before the reset");
            rig.relay.AppendError("failed before the reset");
            QVERIFY(!rig.relay.errorListEmpty());
            QCOMPARE(rig.relay.wanText(), std::string("A4:5E:60:0C:11:F7"));
            QCOMPARE(rig.relay.snText(), std::string("KV411A2311070000123"));
        });
        rig.relay.logCleared();
        rig.relay.errorsCleared();
        QVERIFY(rig.relay.errorListEmpty());
        rig.onEngine([&] {
            rig.relay.appendConsoleLog("after the reset");
            rig.relay.AppendError("failed after the reset");
        });
        QCoreApplication::sendPostedEvents(&rig.context);
        QCOMPARE(rig.window.shown, (Shown{"log after the reset", "error failed after the reset"}));
        QVERIFY(!rig.relay.errorListEmpty());
    }

    // Clearing the errors leaves the log, and the other way round.
    void clearsAreSeparate()
    {
        Rig rig;
        rig.onEngine([&] {
            rig.relay.appendConsoleLog("line");
            rig.relay.AppendError("failure");
        });
        rig.relay.errorsCleared();
        QCoreApplication::sendPostedEvents(&rig.context);
        QCOMPARE(rig.window.shown, (Shown{"log line"}));
    }

    // The window's own errors count for the engine too.
    void windowErrorsCount()
    {
        Rig rig;
        rig.relay.errorShown();
        rig.onEngine([&] { QVERIFY(!rig.relay.errorListEmpty()); });
    }
};

QTEST_GUILESS_MAIN(TestControlsRelay)
#include "tst_controlsrelay.moc"
