/*
 * Wires the simulated board together. The boot loader prints through the pacing UART and fetches
 * files through the TFTP client, and the board re-emits the loader's output and stage changes.
 * Power is derived from the loader's stage, and each fault switch is kept in a set and passed on
 * to the part it affects.
 */
#include "Board.h"

Board::Board(const BoardConfig &config, QObject *parent)
    : QObject(parent), m_uart(config.baud, config.paced), m_loader(config, m_uart, m_nic)
{
    m_nic.setServer(config.tftpServer, config.tftpPort);
    m_nic.setPatience(config.tftpTimeoutMs, config.tftpRetries);
    connect(&m_uart, &SerialPacer::transmitted, this, [this](const QByteArray &bytes) {
        // The Silent fault drops output after pacing, while the loader keeps running.
        if (!hasFault(Fault::Silent))
            emit transmit(bytes);
    });
    connect(&m_loader, &BootLoader::stageChanged, this, [this](BootLoader::Stage stage) {
        emit stageChanged(stage);
        // Power is inferred from the stage and announced only when it changes, that is on leaving
        // or entering Off.
        if (isPowered() != m_powered) {
            m_powered = isPowered();
            emit powerChanged(m_powered);
        }
    });
}

void Board::powerOn()
{
    m_loader.powerOn();
}

void Board::powerOff()
{
    m_loader.powerOff();
}

void Board::setFault(Fault fault, bool on)
{
    // Setting a fault to its current state does nothing, so faultChanged fires only on a real
    // change.
    if (hasFault(fault) == on)
        return;
    if (on)
        m_faults.insert(fault);
    else
        m_faults.erase(fault);
    if (fault == Fault::TftpTimeout)
        m_nic.setLinkDown(on);
    if (fault == Fault::RebootMid)
        m_loader.setRebootMidTransfer(on);
    if (fault == Fault::BadImage)
        m_loader.setImageCorrupt(on);
    emit faultChanged(fault, on);
}

void Board::receive(const QByteArray &bytes)
{
    m_loader.receive(bytes);
}
