/*
 * Tests the single-instance guard: the first SingleInstance to claim its place keeps it, and each
 * later claim fails and makes the holder emit raiseRequested. Each case points XDG_RUNTIME_DIR at
 * a fresh temporary directory in init, so claims from different cases never meet. The same
 * executable also serves as a child station: given holdOption, main runs holdTheStation instead of
 * the tests, and the parent reads the child's standard output to learn when it has claimed and
 * when it was raised. The cases cover repeated later starts, a place freed by a destroyed holder,
 * one left behind by a killed process, and the window a request brings forward.
 */
#include "SingleInstance.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <cstdio>

namespace {

// The single argument that makes main run the child station; takesOverFromAStationThatDied passes
// it when starting the child.
const char holdOption[] = "--hold-the-station";

// Run as a child process: a station that holds its place and reports on
// standard output when it has claimed it and each time it is asked to come
// forward.
int holdTheStation()
{
    SingleInstance instance;
    // A child that cannot claim exits with 1 without printing, so the parent's wait for "claimed"
    // times out rather than passing.
    if (!instance.claim())
        return 1;
    QObject::connect(&instance, &SingleInstance::raiseRequested, [] {
        std::puts("raised");
        // Standard output into a pipe is fully buffered, so each line is flushed at once; the
        // parent compares the exact bytes received so far.
        std::fflush(stdout);
    });
    std::puts("claimed");
    std::fflush(stdout);
    // The event loop keeps the claim alive and delivers raise requests until the parent kills the
    // process.
    return QCoreApplication::exec();
}

} // namespace

// Every case runs in a runtime directory of its own, which the child
// stations inherit.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init();
    void laterStartsRaiseTheFirst();
    void theNextStationStartsAfterTheFirstEnds();
    void takesOverFromAStationThatDied();
    void raisesTheWindow_data();
    void raisesTheWindow();

private:
    std::unique_ptr<QTemporaryDir> runtimeDirectory;
};

void TestSingleInstance::init()
{
    // Assigning a new directory destroys the previous case's QTemporaryDir, which removes it.
    runtimeDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(runtimeDirectory->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDirectory->path()));
}

void TestSingleInstance::laterStartsRaiseTheFirst()
{
    SingleInstance first;
    QVERIFY(first.claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later;
        // Each later claim fails and adds exactly one raise request to the holder, so after start
        // n the spy holds n signals.
        QVERIFY(!later.claim());
        QTRY_COMPARE(raised.size(), start);
    }
}

void TestSingleInstance::theNextStationStartsAfterTheFirstEnds()
{
    {
        SingleInstance first;
        QVERIFY(first.claim());
    }
    SingleInstance next;
    QVERIFY(next.claim());
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later;
    QVERIFY(!later.claim());
    QTRY_COMPARE(raised.size(), 1);
}

void TestSingleInstance::takesOverFromAStationThatDied()
{
    QProcess station;
    QByteArray said;
    connect(&station, &QProcess::readyReadStandardOutput, [&] { said += station.readAllStandardOutput(); });
    station.start(QCoreApplication::applicationFilePath(), {holdOption});
    // The child has claimed once it prints this, so the later claims below compete with a separate
    // process.
    QTRY_COMPARE(said, QByteArray("claimed\n"));

    {
        SingleInstance later;
        QVERIFY(!later.claim());
        QTRY_COMPARE(said, QByteArray("claimed\nraised\n"));
    }

    // Killed, it leaves its lock file and its socket behind.
    station.kill();
    QVERIFY(station.waitForFinished());
    SingleInstance next;
    // The claim must succeed despite the leftover lock file and socket, and the new holder must
    // then answer later starts like any first station.
    QVERIFY(next.claim());
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later;
    QVERIFY(!later.claim());
    QTRY_COMPARE(raised.size(), 1);
}

void TestSingleInstance::raisesTheWindow_data()
{
    QTest::addColumn<Qt::WindowStates>("before");
    QTest::addColumn<Qt::WindowStates>("after");

    QTest::newRow("normal") << Qt::WindowStates() << Qt::WindowStates();
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << Qt::WindowStates();
    QTest::newRow("minimised from maximised") << (Qt::WindowMinimized | Qt::WindowMaximized)
                                              << Qt::WindowStates(Qt::WindowMaximized);
}

void TestSingleInstance::raisesTheWindow()
{
    QFETCH(Qt::WindowStates, before);
    QFETCH(Qt::WindowStates, after);
    QWidget window;
    QWidget other;
    window.show();
    other.show();
    other.activateWindow();
    window.setWindowState(before);
    // Waiting until the other window is active means that any activation of window seen later
    // comes from the raise request, not from show.
    QTRY_VERIFY(!window.isActiveWindow());

    SingleInstance first;
    QVERIFY(first.claim());
    first.raiseOnRequest(&window);
    SingleInstance later;
    QVERIFY(!later.claim());

    QTRY_VERIFY(window.isActiveWindow());
    QVERIFY(window.isVisible());
    // WindowActive is masked out so only the minimised and maximised bits are compared: the raise
    // drops minimised and keeps maximised, as the third row expects.
    QCOMPARE(window.windowState() & ~Qt::WindowActive, after);
}

int main(int argc, char *argv[])
{
    // Checked before any application object exists, so the child gets a QCoreApplication without
    // widgets, while the test run gets the QApplication that raisesTheWindow needs.
    if (argc == 2 && qstrcmp(argv[1], holdOption) == 0) {
        QCoreApplication app(argc, argv);
        return holdTheStation();
    }
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
