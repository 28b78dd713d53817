#pragma once

#include "IdentityClearance.h"
#include "RunRecorder.h"
#include "SerialLink.h"
#include "SlotTftpServer.h"
#include "StepEngine.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class IdentityChecks;
class Journal;
class StationControls;

// One board's place at the station: its console port, the step engine with
// the timer of its pauses, the board's journal record, its identity gate
// and, with several slots, the TFTP server of its own network interface.
// The owner works it through the operator's actions and is shown what the
// engine shows through StationControls. Everything happens on the
// owner's thread, in the order it happens: what the engine showed for a
// chunk is on screen before the operator's next click is handled.
class BoardSlot : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::string deviceCode;
        std::chrono::milliseconds pause{5000};
        // The board's record and the identity gate's checks; none in most
        // tests, and then every pair is cleared unchecked.
        Journal *journal = nullptr;
        IdentityChecks *checks = nullptr;   // instead of the journal's checks
        bool refuseReusedIdentity = true;
        RunRecorder::ShownNow shownNow;     // port and identity on screen, for the record
        // With several slots: this one's number and the pairs they all hold.
        int slot = 0;
        IdentitiesInUse *inUse = nullptr;
        // The slot's own TFTP server; none when the station's serves.
        std::optional<SlotTftpConfig> tftp;
    };

    BoardSlot(StationControls &view, Options options, QObject *parent = nullptr);
    ~BoardSlot() override;

    // The script exists from window show to window close.
    void buildScript();
    // Empty on success, else the port's message; the engine then follows
    // the console from row 0.
    QString open(const QString &portName, qint32 baudRate);
    // The board is abandoned and the port closed.
    void close();
    // The operator starts over: the engine follows the console from row 0.
    void reset();
    // The window closes: the board is abandoned, the port closed and the
    // script freed.
    void end();
    // One tick of the run clock.
    void clockTick();
    // Starts the slot's own TFTP server, replacing one left in its
    // namespace; nothing when it has none.
    void startTftpServer();

    // The identity fields changed: any clearance asked for is void.
    void identityEdited();
    IdentityClearance &clearance() { return m_clearance; }

    StepEngine &engine() { return m_engine; }
    const StepEngine &engine() const { return m_engine; }
    SerialLink &link() { return m_link; }

signals:
    // The device went away under an open port; the board was abandoned.
    void deviceLost(const QString &message);
    // The slot's TFTP server cannot serve: boards will not get their files.
    void tftpFailed(const QString &message);
    // A transfer of the slot's server did not complete, with its reason.
    void transferFailed(const QString &message);

private:
    void startOver();
    void transferEnded(const SlotTransfer &transfer);

    SerialLink m_link;
    QTimer m_replyTimer;
    StepEngine m_engine;
    std::unique_ptr<RunRecorder> m_recorder;
    std::unique_ptr<IdentityChecks> m_journalChecks;
    IdentityClearance m_clearance;
    std::unique_ptr<SlotTftpServer> m_tftp;
};
