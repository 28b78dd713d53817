/*
 * Drives the real station window one StationEvent at a time and reports each consequence to a
 * PromiseOracle, which holds the first broken promise. Each step runs apply: it numbers the step
 * in the oracle, then act performs the event on the window, then observe reports what happened.
 * act feeds console bytes, clicks the open or reset button, types scans, or answers requests that
 * ScriptedChecks recorded. observe reports the bytes the station wrote to the pseudo-terminal and
 * any new PASS. startOver readies the same window for another sequence while keeping the port
 * open.
 */
#include "ModelStation.h"

#include "IdentityClearance.h"

#include <QMessageBox>

namespace {
// The window's config and the oracle's constructor are both given this same code.
const std::string kDeviceCode = "20231107";
} // namespace

ModelStation::ModelStation()
    : StationWindow([this](StationConfig &config) {
        // Routes the station's identity look-ups and intent writes to the ScriptedChecks base,
        // whose recorded requests (lookups, intents) answer() later replies to.
        config.identityChecks = this;
        config.deviceCode = QString::fromStdString(kDeviceCode);
        config.logMaxLines = 200;
    })
    , m_oracle(kDeviceCode)
{
    // Scans settle on the next pass of the event loop, not 100 ms later.
    control<QTimer>("Timer3")->setInterval(0);
    // Any edit to either field empties the oracle's allowed and durable sets, so an approval given
    // for an earlier pair cannot clear a setmac line sent after the fields changed.
    for (QLineEdit *field : {wan(), sn()})
        QObject::connect(field, &QLineEdit::textChanged, [this] { m_oracle.identityVoid(); });
    // Without the clearance signal the oracle would never learn that a run was armed, so the
    // station cannot be judged.
    auto *clearance = window.findChild<IdentityClearance *>();
    if (!clearance)
        qFatal("the window has no identity clearance");
    // Only an armed clearance is reported; the oracle then restarts following at the next chunk it
    // is fed.
    QObject::connect(clearance, &IdentityClearance::cleared, [this](bool armed) {
        if (armed)
            m_oracle.runArmed();
    });
    // Baseline for observe: only a rise above this count is reported as a new PASS.
    m_passTally = passTally();
}

// Because startOver replaces the oracle, the pass count written to `passes` covers only this
// sequence; the loop stops at the first violation because later steps cannot change it.
std::string ModelStation::run(const EventSequence &events, int *passes)
{
    startOver();
    for (const StationEvent &event : events) {
        apply(event);
        if (!violation().empty())
            break;
    }
    if (passes)
        *passes = m_oracle.passes();
    return violation();
}

// A temporary station shares nothing with earlier sequences: its port starts closed and its
// request lists start empty.
std::string ModelStation::runFresh(const EventSequence &events)
{
    return ModelStation().run(events);
}

// The port stays open from one sequence to the next (opening takes a lock
// file on disk): the operator resets instead, and the next sequence's first
// event, opening the port, finds it open.
void ModelStation::startOver()
{
    // An empty failure text means the local journal writes again, so a failure set by the previous
    // sequence does not carry over.
    emit localFailure(QString());
    QCoreApplication::processEvents();
    // Emptied so that answer ages count only requests made in this sequence.
    lookups.clear();
    intents.clear();
    m_oracle = PromiseOracle(kDeviceCode);
    m_step = 0;
    // The station's own reset stands in for reopening the port, so the new oracle follows the
    // board from here.
    if (portOpen()) {
        resetButton()->click();
        m_oracle.startFollowing();
    }
    // Discards bytes the station already sent, so they are not counted as replies in step 1.
    board.readAtOnce();
    m_passTally = passTally();
    m_passShown = verdict()->text() == QStringLiteral("PASS");
}

void ModelStation::apply(const StationEvent &event)
{
    // The step is numbered before acting so that chunks and replies of this event carry it, and
    // the oracle copies its allowed and durable sets as they stand at the step's start.
    m_oracle.beginStep(++m_step);
    act(event);
    observe();
}

void ModelStation::act(const StationEvent &event)
{
    using Kind = StationEvent::Kind;
    switch (event.kind) {
    case Kind::Chunk:
        // A closed port delivers nothing.
        if (window.consoleLink()->isOpen()) {
            // While the station waits out a pause, the chunk is only held by the oracle; it counts
            // as handled when observe sees that no reply is pending.
            if (replyPending())
                m_oracle.chunkHeld(event.text);
            else
                m_oracle.chunkFed(event.text);
            feed(QByteArray::fromStdString(event.text));
        }
        break;
    case Kind::EventLoopPass:
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        break;
    case Kind::Open:
        // Picks the pseudo-terminal's slave path in the port list; the oracle is told only if the
        // click really opened the port.
        if (!portOpen()) {
            auto *ports = control<QComboBox>("ComboBox_COM");
            ports->setCurrentIndex(ports->findText(board.slavePath()));
            openButton()->click();
            if (portOpen()) {
                m_oracle.startFollowing();
                m_oracle.identityVoid();
            }
        }
        break;
    case Kind::Close:
        if (portOpen()) {
            // The same button closes the port; portOpen tells the two states apart by the button's
            // text.
            openButton()->click();
            m_oracle.stopFollowing();
            m_oracle.identityVoid();
        }
        break;
    case Kind::Reset:
        // A disabled reset button makes the event do nothing, and the oracle is not told.
        if (resetButton()->isEnabled()) {
            resetButton()->click();
            m_oracle.startFollowing();
            m_oracle.identityVoid();
        }
        break;
    case Kind::PortLost:
        // Loss is imitated by closing the link and emitting deviceLost as the port would; a closed
        // link makes the event do nothing.
        if (window.consoleLink()->isOpen()) {
            window.consoleLink()->close();
            emit window.consoleLink()->deviceLost(QStringLiteral("The serial port is no longer available"));
            m_oracle.stopFollowing();
            m_oracle.identityVoid();
        }
        break;
    case Kind::ScanWan:
        scan(wan(), event);
        break;
    case Kind::ScanSn:
        scan(sn(), event);
        break;
    case Kind::AnswerLookup:
    case Kind::AnswerIntent:
    case Kind::AnswerUnasked:
        answer(event);
        break;
    case Kind::LocalJournal:
        emit localFailure(QString::fromStdString(event.text));
        break;
    }
}

// A scanner types into an enabled field only.
void ModelStation::scan(QLineEdit *field, const StationEvent &event)
{
    if (!field->isEnabled())
        return;
    if (event.replace)
        field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(event.text));
}

void ModelStation::answer(const StationEvent &event)
{
    using Answer = StationEvent::Answer;
    // Used as the request identifier for AnswerUnasked events; the oracle is not told of these
    // answers, so a setmac line they enable breaks promise 2.
    constexpr quint64 kNeverAsked = 0xFFFF0000u;
    if (event.kind == StationEvent::Kind::AnswerUnasked) {
        if (event.answer == Answer::Durable)
            emit intentRecorded(kNeverAsked, QString());
        else
            emit identityChecked(kNeverAsked, allowedVerdict());
        return;
    }
    const bool lookup = event.kind == StationEvent::Kind::AnswerLookup;
    const QList<Asked> &asked = lookup ? lookups : intents;
    // Ages count back from the newest request: with three look-ups, age 0 picks at(2) and age 2
    // picks at(0); an age of 3 or more drops the event.
    if (event.age >= asked.size())
        return;
    const Asked request = asked.at(asked.size() - 1 - event.age);
    const std::string wanAsked = request.wan.toStdString();
    const std::string snAsked = request.sn.toStdString();
    switch (event.answer) {
    case Answer::Allowed:
    case Answer::AllowedLineUnreachable:
        // The oracle hears of the approval before the station does, so a setmac line sent in reply
        // within this step is already cleared.
        m_oracle.guardAllowed(wanAsked, snAsked);
        answerLookup(request, allowedVerdict(event.answer == Answer::AllowedLineUnreachable));
        break;
    // Refused, failed and unwritten answers are not reported to the oracle, so no setmac line may
    // follow from them.
    case Answer::Refused:
        answerLookup(request, refusedVerdict(request.wan, QStringLiteral("KV411A0000000000999")));
        break;
    case Answer::LookupFailed: {
        IdentityVerdict failed;
        failed.allowed = false;
        failed.source = QStringLiteral("local journal");
        failed.error = QStringLiteral("database is locked");
        answerLookup(request, failed);
        break;
    }
    case Answer::Durable:
        // The request's own device code is recorded, so the oracle's rebuilt line must match the
        // code the station asked to write.
        m_oracle.intentDurable(wanAsked, snAsked, request.deviceCode.toStdString());
        answerIntent(request);
        break;
    case Answer::NotWritten:
        answerIntent(request, QStringLiteral("disk full"));
        break;
    }
}

// What the station sent in this step, and whether it now shows PASS.
void ModelStation::observe()
{
    // With no reply pending, the chunks held during the pause have now been handled, in this step.
    if (!replyPending())
        m_oracle.heldReleased();
    m_oracle.wireRead(board.readAtOnce().toStdString());
    const int tally = passTally();
    const bool shown = verdict()->text() == QStringLiteral("PASS");
    // A tally rise or the label turning PASS counts as one PASS for the step, even if both happen.
    if (tally > m_passTally || (shown && !m_passShown))
        m_oracle.passShown();
    m_passTally = tally;
    m_passShown = shown;
    // The operator dismisses a lost port's message.
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        box->close();
}

int ModelStation::passTally() const
{
    // The panel reads e.g. "pass: 7", so the text after "pass: " gives 7; toInt gives 0 if it is
    // not a number.
    return panel(1).mid(QStringLiteral("pass: ").size()).toInt();
}
