#pragma once

#include "BoardConfig.h"
#include "BootLoader.h"
#include "Fault.h"
#include "SerialPacer.h"
#include "TftpClient.h"

#include <QByteArray>
#include <QObject>

#include <set>

// The simulated KV-M411: its boot loader, console UART and network port,
// with a power switch and the fault switches of the bench.
class Board : public QObject {
    Q_OBJECT
public:
    explicit Board(const BoardConfig &config, QObject *parent = nullptr);

    bool isPowered() const { return m_loader.stage() != BootLoader::Stage::Off; }
    bool hasFault(Fault fault) const { return m_faults.count(fault) != 0; }
    BootLoader::Stage stage() const { return m_loader.stage(); }

public slots:
    // Powers the board on; a running board is power-cycled.
    void powerOn();
    void powerOff();
    void setFault(Fault fault, bool on);
    // Bytes arriving on the console line.
    void receive(const QByteArray &bytes);

signals:
    // Bytes the board puts on the console line, at line speed.
    void transmit(const QByteArray &bytes);
    void powerChanged(bool on);
    void faultChanged(Fault fault, bool on);
    void stageChanged(BootLoader::Stage stage);

private:
    SerialPacer m_uart;
    TftpClient m_nic;
    BootLoader m_loader;
    std::set<Fault> m_faults;
    bool m_powered = false; // as last announced by powerChanged
};
