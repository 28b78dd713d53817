#include "QuietTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

// The serial link's silence timer.
class TestQuietTimer : public QObject {
    Q_OBJECT
private slots:
    // Fires once, never before its time.
    void firesOnceAfterItsInterval()
    {
        QuietTimer timer(50ms);
        QSignalSpy fired(&timer, &QuietTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        timer.start();
        QVERIFY(fired.wait(2000));
        QVERIFY(clock.nsecsElapsed() >= 50'000'000);
        QTest::qWait(120);
        QCOMPARE(fired.count(), 1);
    }

    // Run out while the event loop was busy, then restarted or stopped before
    // the loop saw it: the old expiry is forgotten.
    void restartOrStopForgetsAnUnseenExpiry_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("restarted") << true;
        QTest::newRow("stopped") << false;
    }

    void restartOrStopForgetsAnUnseenExpiry()
    {
        QFETCH(bool, restart);
        QuietTimer timer(50ms);
        QSignalSpy fired(&timer, &QuietTimer::timeout);
        timer.start();
        QThread::msleep(80); // the loop is busy elsewhere
        if (restart)
            timer.start();
        else
            timer.stop();
        QTest::qWait(20);
        QCOMPARE(fired.count(), 0);
        QTest::qWait(120);
        QCOMPARE(fired.count(), restart ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestQuietTimer)
#include "tst_quiettimer.moc"
