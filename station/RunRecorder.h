#pragma once

#include "RunEvents.h"

#include <QString>

#include <functional>

class Journal;

// Keeps one journal record per board the engine follows: opened with the
// port and the identity on screen, fed every console chunk and failure
// message, given the identity sent with setmac, and closed with the outcome.
class RunRecorder : public RunEvents {
public:
    struct Shown {
        QString port;
        QString wan;
        QString sn;
    };
    using ShownNow = std::function<Shown()>;

    RunRecorder(Journal &journal, QString deviceCode, ShownNow shownNow);

    void runOpened() override;
    void consoleReceived(std::string_view bytes) override;
    void failureReported(const std::string &message) override;
    void identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode) override;
    void runEnded(Outcome outcome) override;

private:
    Journal &m_journal;
    const QString m_deviceCode;
    const ShownNow m_shownNow;
    QString m_record; // id of the open record, empty between runs
};
