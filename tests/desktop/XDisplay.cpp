/*
 * Runs a private Xvfb server and drives it by launching helper programs (xdotool, ImageMagick's
 * import) as child processes whose DISPLAY names that server. start must succeed first, because it
 * sets the display name from the number Xvfb prints. run gives each helper that DISPLAY, a timeout
 * and forwarded error output. The public actions reduce its result to a bool, a window id or an
 * image. The server is ended with the object.
 */
#include "XDisplay.h"

#include "EndProcess.h"

#include <QDeadlineTimer>

XDisplay::~XDisplay()
{
    endProcess(m_server);
}

bool XDisplay::start()
{
    // -displayfd 1: the server takes the first free display number and
    // writes it on its standard output once it accepts clients.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                            QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp")});
    const QDeadlineTimer deadline(20000);
    // Waits until a whole line is readable; once the 20 s deadline passes, the remaining time is
    // 0, the wait fails and the loop stops.
    while (!m_server.canReadLine() && m_server.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    const QByteArray number = m_server.readLine().trimmed();
    // An empty line means no number came, so m_name stays unset.
    if (number.isEmpty())
        return false;
    // A printed "99" becomes ":99".
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

std::optional<QByteArray> XDisplay::run(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A helper that overruns its timeout is ended here rather than left running.
    if (!process.waitForFinished(timeoutMs)) {
        endProcess(process);
        return std::nullopt;
    }
    // A crash or a nonzero exit, such as xdotool search finding nothing, counts as failure.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

QString XDisplay::findWindow(const QString &title, int timeoutMs)
{
    const std::optional<QByteArray> ids =
        run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), title},
            timeoutMs);
    // Several matches give one id per line; only the first is kept.
    return ids ? QString::fromLatin1(ids->split('\n').first()) : QString();
}

bool XDisplay::click(const QString &window, QPoint at)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                           QStringLiteral("--window"), window, QString::number(at.x()),
                                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

bool XDisplay::type(const QString &text)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text})
        .has_value();
}

bool XDisplay::key(const QString &keys)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
}

QImage XDisplay::screenshot(const QString &window)
{
    const std::optional<QByteArray> png =
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("png:-")});
    // "png:-" makes import write PNG to standard output, which is decoded here.
    return png ? QImage::fromData(*png, "PNG") : QImage();
}
