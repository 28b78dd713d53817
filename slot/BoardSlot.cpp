/*
 * Wires one station slot together. A serial link carries the board's output to a StepEngine, and
 * the engine's write callback sends replies back over the link. A one-shot timer lets each reply
 * go when the engine's pause is over. A run recorder, journal checks, a clearance object and a
 * TFTP server for this slot are added as the options ask. A successful open, close, reset and a
 * lost device each end in startOver, which stops a waiting reply and withdraws clearance and any
 * reservation.
 */
#include "BoardSlot.h"

#include "Journal.h"
#include "JournalChecks.h"

// The initializers hand later members references to earlier ones. The engine's callbacks use
// m_link and m_replyTimer, and the clearance uses m_engine, m_recorder and the checks. So these
// members must be declared in this order.
BoardSlot::BoardSlot(StationControls &view, Options options, QObject *parent)
    : QObject(parent)
    , m_link(this)
    , m_replyTimer(this)
    , m_engine(
          view, [this](const std::string &bytes) { m_link.write(QByteArray::fromStdString(bytes)); },
          [this](std::chrono::milliseconds delay) { m_replyTimer.start(delay); },
          StepEngine::Options{options.deviceCode, options.pause})
    , m_recorder(options.journal ? std::make_unique<RunRecorder>(*options.journal,
                                                                 QString::fromStdString(options.deviceCode),
                                                                 options.slot, std::move(options.shownNow))
                                 : nullptr)
    , m_journalChecks(options.journal && !options.checks ? std::make_unique<JournalChecks>(*options.journal) : nullptr)
    , m_clearance(m_engine, options.checks ? options.checks : m_journalChecks.get(), m_recorder.get(),
                  {QString::fromStdString(options.deviceCode), options.refuseReusedIdentity, options.slot,
                   options.inUse},
                  this)
{
    m_link.setObjectName(QStringLiteral("Comm1"));
    m_engine.setRunEvents(m_recorder.get());
    // The reply leaves when the pause is over, to the millisecond. A wake-up
    // for a reply the engine has since dropped sends nothing.
    m_replyTimer.setObjectName(QStringLiteral("ReplyTimer"));
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, [this] { m_engine.replyDue(); });
    connect(&m_link, &SerialLink::chunkReceived, this, [this](const QByteArray &chunk) {
        m_engine.Comm1ReceiveData(chunk.constData(), uint16_t(chunk.size()));
    });
    if (options.tftp) {
        m_tftp = std::make_unique<SlotTftpServer>(*options.tftp, this);
        // A failed server also ends the recorder's transfers before the failure is reported.
        connect(m_tftp.get(), &SlotTftpServer::failed, this, [this](const QString &message) {
            if (m_recorder)
                m_recorder->transfersOver();
            emit tftpFailed(message);
        });
        connect(m_tftp.get(), &SlotTftpServer::transferStarted, this, [this](const SlotTransfer &transfer) {
            if (m_recorder)
                m_recorder->transferStarted(transfer);
        });
        connect(m_tftp.get(), &SlotTftpServer::transferEnded, this, &BoardSlot::transferEnded);
    }
    connect(&m_link, &SerialLink::deviceLost, this, [this](const QString &message) {
        // The engine drops its run before startOver, so no reply timer is started again
        // afterwards.
        m_engine.abandon();
        startOver();
        emit deviceLost(message);
    });
}

BoardSlot::~BoardSlot() = default;

void BoardSlot::buildScript()
{
    m_engine.buildScript();
}

QString BoardSlot::open(const QString &portName, qint32 baudRate)
{
    const QString failure = m_link.open(portName, baudRate);
    if (failure.isEmpty()) {
        m_engine.followFromStart();
        // A newly opened port starts the run's elapsed time at zero.
        m_engine.record().RunElapsed = 0;
        startOver();
    }
    return failure;
}

void BoardSlot::close()
{
    m_engine.abandon();
    m_link.close();
    startOver();
}

void BoardSlot::reset()
{
    m_engine.followFromStart();
    startOver();
}

void BoardSlot::end()
{
    close();
    // Every slot's server is asked to end before any is waited for.
    if (m_tftp)
        m_tftp->stop();
    if (m_recorder)
        m_recorder->transfersOver();
    // The script is freed last, after the link is closed and the transfers are over.
    m_engine.freeScript();
}

void BoardSlot::clockTick()
{
    m_engine.Timer1Timer();
}

void BoardSlot::startTftpServer()
{
    if (m_tftp)
        m_tftp->start();
}

// The slot's server serves this slot's boards alone: its transfers go to
// their records, and one that failed is said on this slot's screen.
void BoardSlot::transferEnded(const SlotTransfer &transfer)
{
    if (m_recorder)
        m_recorder->transferEnded(transfer);
    if (!transfer.complete)
        emit transferFailed(QStringLiteral("TFTP %1: %2").arg(transfer.file, transfer.error));
}

void BoardSlot::identityEdited()
{
    m_clearance.withdraw();
}

// Nothing cleared or reserved for the board before carries over.
void BoardSlot::startOver()
{
    // Stopping the timer keeps a reply due under the old run from going out after the slot starts
    // over.
    m_replyTimer.stop();
    m_clearance.withdraw();
    if (m_recorder)
        m_recorder->forgetReservation();
}
