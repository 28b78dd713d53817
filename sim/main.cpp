// kv-board-sim: a simulated KV-M411 board on a pseudo-terminal, for the
// station's tests, demonstrations and operator training.

#include "Board.h"
#include "ControlCommands.h"
#include "LineRecorder.h"
#include "PtyLine.h"
#include "QuitOnSignal.h"
#include "SimOptions.h"
#include "SimWindow.h"
#include "StdinControl.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    // The application class has to be chosen before QCoreApplication reads the arguments, so raw
    // argv decides. This keeps --help working without a display.
    const bool gui = wantsGui(argc, argv);
    std::unique_ptr<QCoreApplication> app(gui ? new QApplication(argc, argv)
                                              : new QCoreApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("kv-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    SimOptions options;
    QString error;
    if (!parseSimOptions(QCoreApplication::arguments(), options, error)) {
        std::fprintf(stderr, "kv-board-sim: %s\n", qPrintable(error));
        // Exit status 2 means bad arguments; 1 below means setup of the port or the recording
        // failed.
        return 2;
    }

    LineRecorder recorder;
    PtyLine line;
    // The pseudo-terminal is opened first, since both the link and the printed path need its slave
    // path.
    if (!line.open(&error)
        || (!options.linkPath.isEmpty() && !line.linkTo(options.linkPath, &error))
        || (!options.recordPath.isEmpty() && !recorder.recordTo(options.recordPath, &error))) {
        std::fprintf(stderr, "kv-board-sim: %s\n", qPrintable(error));
        return 1;
    }
    // The port's path is the first line on standard output, so a controlling process can read it
    // before it sends commands.
    StdinControl::writeLine(line.slavePath());

    Board board(options.board);
    // Each chunk is recorded before the board sees it, so the recording keeps everything received,
    // in order of arrival.
    QObject::connect(&line, &PtyLine::received, &board,
                     [&recorder, &board](const QByteArray &bytes) {
                         recorder.record(bytes);
                         board.receive(bytes);
                     });
    QObject::connect(&board, &Board::transmit, &line, &PtyLine::write);

    ControlCommands commands(board, recorder);
    StdinControl control;
    QObject::connect(&control, &StdinControl::lineReceived, &commands,
                     [&commands](const QString &command) {
                         // Each command's reply goes out at once as one line, in the order the
                         // commands came.
                         StdinControl::writeLine(commands.execute(command));
                     });
    QObject::connect(&commands, &ControlCommands::quitRequested, app.get(),
                     &QCoreApplication::quit);
    // Without a window, standard input is the only control: its end ends the run.
    if (!gui)
        QObject::connect(&control, &StdinControl::closed, app.get(), &QCoreApplication::quit);
    QuitOnSignal quitOnSignal;

    std::unique_ptr<SimWindow> window;
    if (gui) {
        // With a link, the window shows both the link and the slave path it points to.
        const QString portText = options.linkPath.isEmpty()
                                     ? line.slavePath()
                                     : QStringLiteral("%1 -> %2").arg(options.linkPath,
                                                                      line.slavePath());
        window = std::make_unique<SimWindow>(board, portText);
        window->show();
    }
    // Powering on only after the window exists lets the window follow the board from its first
    // change.
    if (options.powerOn)
        board.powerOn();
    return app->exec();
}
