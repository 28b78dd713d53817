#include "ConsoleThread.h"

#include "ControlsRelay.h"
#include "SerialLink.h"

#include <QTimer>

namespace {
// How long the window waits for what the engine showed after a reply: the
// machine is the reply's first (on a pseudo-terminal the kernel still has to
// pass it on), and the operator cannot tell.
constexpr std::chrono::milliseconds ShowAfterReply{10};
} // namespace

// Everything that lives on the console's thread. After each pass of the
// engine, what it showed goes to the window; after a pass that replied to
// the board, a moment later.
class ConsoleThread::Worker : public QObject {
public:
    Worker(ControlsRelay &relay, StepEngine::Options options, bool recordRuns)
        : link(this)
        , replyTimer(this)
        , engine(
              relay,
              [this](const std::string &bytes) {
                  link.write(QByteArray::fromStdString(bytes));
                  m_replied = true;
              },
              [this](std::chrono::milliseconds delay) { replyTimer.start(delay); }, std::move(options))
        , m_relay(relay)
        , m_showLater(this)
    {
        m_showLater.setSingleShot(true);
        m_showLater.setInterval(ShowAfterReply);
        connect(&m_showLater, &QTimer::timeout, this, [this] { m_relay.deliver(); });
        link.setObjectName(QStringLiteral("Comm1"));
        if (recordRuns)
            engine.setRunEvents(&relay);
        // The reply leaves when the pause is over, to the millisecond.
        // A wake-up for a reply the engine has since dropped sends nothing.
        replyTimer.setObjectName(QStringLiteral("ReplyTimer"));
        replyTimer.setSingleShot(true);
        replyTimer.setTimerType(Qt::PreciseTimer);
        connect(&replyTimer, &QTimer::timeout, this, [this] { run([this] { engine.replyDue(); }); });
        connect(&link, &SerialLink::chunkReceived, this, [this](const QByteArray &chunk) {
            run([&] { engine.Comm1ReceiveData(chunk.constData(), uint16_t(chunk.size())); });
        });
        // Before the window hears of it: the run is abandoned at once.
        connect(&link, &SerialLink::deviceLost, this, [this] { run([this] { engine.abandon(); }); });
    }

    template <class Pass>
    void run(const Pass &pass)
    {
        m_replied = false;
        pass();
        if (m_replied && !m_showLater.isActive())
            m_showLater.start();
        if (!m_showLater.isActive())
            m_relay.deliver(); // else it goes with the later delivery, in order
    }

    // Everything the engine showed so far goes to the window now.
    void showNow()
    {
        m_showLater.stop();
        m_relay.deliver();
    }

    SerialLink link;
    QTimer replyTimer;
    StepEngine engine;

private:
    ControlsRelay &m_relay;
    QTimer m_showLater;
    bool m_replied = false;
};

ConsoleThread::ConsoleThread(ControlsRelay &relay, StepEngine::Options options, bool recordRuns)
    : m_worker(new Worker(relay, std::move(options), recordRuns))
{
    m_thread.setObjectName(QStringLiteral("ConsoleThread"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ConsoleThread::~ConsoleThread()
{
    m_thread.quit();
    m_thread.wait();
}

void ConsoleThread::post(Work work)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, work = std::move(work)] { worker->run([&] { work(worker->engine, worker->link); }); },
        Qt::QueuedConnection);
}

void ConsoleThread::call(const Work &work)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, &work] {
            work(worker->engine, worker->link);
            worker->showNow();
        },
        Qt::BlockingQueuedConnection);
}

SerialLink *ConsoleThread::link() const
{
    return &m_worker->link;
}
