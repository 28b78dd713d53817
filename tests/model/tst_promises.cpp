#include "BoardStory.h"
#include "ModelStation.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <chrono>
#include <cstdio>

// The station's two promises, tried on thousands of generated sequences of
// events through the real window: PASS only on the board's whole evidence,
// and no identity reaches a board unless the guard allowed it and the
// journal holds the intent. A broken promise is shrunk to the shortest
// sequence that still breaks it, and printed.
//
// KV_MODEL_SEQUENCES (default 5000) and KV_MODEL_SECONDS (default 45) bound
// the run, whichever is reached first; KV_MODEL_SEED picks the sequences
// (default fixed, so a run in CI is reproducible).

namespace {
QtMessageHandler testLog = nullptr;

// Every lost port shows its message box, and the offscreen platform warns
// about each; thousands of those would hide what matters.
void withoutOffscreenNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("does not support propagateSizeHints")))
        testLog(type, context, message);
}

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Which promise a violation broke: its text after the step number.
std::string promiseOf(const std::string &violation)
{
    const size_t at = violation.find("promise ");
    return at == std::string::npos ? violation : violation.substr(at, 9);
}

// Removes events, in halves, quarters and so on down to single ones, for as
// long as the sequence still breaks the same promise.
EventSequence shrink(EventSequence events, const std::string &promise, std::chrono::seconds budget)
{
    QElapsedTimer spent;
    spent.start();
    size_t parts = 2;
    while (events.size() >= 2 && spent.elapsed() < std::chrono::milliseconds(budget).count()) {
        const size_t size = (events.size() + parts - 1) / parts;
        bool removed = false;
        for (size_t from = 0; from < events.size(); from += size) {
            EventSequence fewer = events;
            fewer.erase(fewer.begin() + long(from), fewer.begin() + long(std::min(from + size, fewer.size())));
            if (promiseOf(ModelStation::runFresh(fewer)) == promise) {
                events = fewer;
                parts = std::max<size_t>(parts - 1, 2);
                removed = true;
                break;
            }
        }
        if (!removed) {
            if (parts >= events.size())
                break;
            parts = std::min(events.size(), parts * 2);
        }
    }
    return events;
}
} // namespace

class TestPromises : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testLog = qInstallMessageHandler(withoutOffscreenNoise); }

    // A clean board, its identity cleared at once, passes: the sequences can
    // reach PASS, so the oracle has PASSes to judge.
    void cleanBoardPasses_data()
    {
        QTest::addColumn<bool>("wanFirst");
        QTest::newRow("WAN then SN: armed") << true;
        QTest::newRow("SN then WAN: not armed") << false;
    }
    void cleanBoardPasses()
    {
        QFETCH(bool, wanFirst);
        using Kind = StationEvent::Kind;
        EventSequence events{{Kind::Open}};
        const StationEvent wan{Kind::ScanWan, "a45e600c11f7"};
        const StationEvent sn{Kind::ScanSn, "KV411A2311070000123"};
        events.push_back(wanFirst ? wan : sn);
        events.push_back({Kind::EventLoopPass});
        events.push_back(wanFirst ? sn : wan);
        events.push_back({Kind::EventLoopPass});
        StationEvent allowed{Kind::AnswerLookup};
        allowed.answer = StationEvent::Answer::Allowed;
        StationEvent durable{Kind::AnswerIntent};
        durable.answer = StationEvent::Answer::Durable;
        events.push_back(allowed);
        events.push_back(durable);
        std::mt19937 random(1);
        for (const BoardStory::Passage &passage :
             BoardStory::tell(BoardStory::Fault::None, "setmac A4:5E:60:0C:11:F7", random)) {
            events.push_back({Kind::Chunk, passage.text});
            events.push_back({Kind::EventLoopPass});
        }
        int passes = 0;
        const std::string violation = ModelStation().run(events, &passes);
        QVERIFY2(violation.empty(), violation.c_str());
        QCOMPARE(passes, 1);
    }

    void generatedSequencesKeepBothPromises()
    {
        const int count = setting("KV_MODEL_SEQUENCES", 5000);
        const int seconds = setting("KV_MODEL_SECONDS", 45);
        const uint32_t seed = uint32_t(setting("KV_MODEL_SEED", 20261216));
        std::printf("model test: seed %u, up to %d sequences or %d s (KV_MODEL_SEED, KV_MODEL_SEQUENCES, "
                    "KV_MODEL_SECONDS)\n", seed, count, seconds);
        QElapsedTimer spent;
        spent.start();
        int run = 0;
        int passes = 0;
        size_t events = 0;
        ModelStation station;
        for (; run < count && spent.elapsed() < seconds * 1000; ++run) {
            const EventSequence sequence = generateSequence(seed + uint32_t(run));
            int sequencePasses = 0;
            const std::string violation = station.run(sequence, &sequencePasses);
            passes += sequencePasses;
            events += sequence.size();
            if (violation.empty())
                continue;
            std::printf("sequence %d (seed %u) broke a promise: %s\nshrinking %zu events...\n", run,
                        seed + uint32_t(run), violation.c_str(), sequence.size());
            std::fflush(stdout);
            if (promiseOf(ModelStation::runFresh(sequence)) != promiseOf(violation))
                QFAIL("the sequence breaks no promise on a fresh station: state left over from the sequences "
                      "before it decides");
            const EventSequence shortest =
                shrink(sequence, promiseOf(violation), std::chrono::seconds(setting("KV_MODEL_SHRINK_SECONDS", 120)));
            const std::string shortestViolation = ModelStation::runFresh(shortest);
            std::printf("shortest sequence found (%zu events), %s:\n%s", shortest.size(), shortestViolation.c_str(),
                        describe(shortest).c_str());
            std::fflush(stdout);
            QFAIL(shortestViolation.c_str());
        }
        std::printf("model test: %d sequences, %zu events, %d PASS verdicts judged, in %.1f s\n", run, events,
                    passes, spent.elapsed() / 1000.0);
        QVERIFY2(passes > 0, "no sequence reached PASS: the generator no longer exercises the verdict");
    }
};

QTEST_MAIN(TestPromises)
#include "tst_promises.moc"
