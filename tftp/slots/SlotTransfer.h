#pragma once

#include <QString>

// One transfer as a slot's TFTP server saw it, for that slot's board record.
struct SlotTransfer {
    int id = 0;          // pairs a transfer's start with its end; unique per server object
    QString file;        // as the board asked for it
    qint64 size = -1;    // bytes of the file served; -1 when there was none
    qint64 elapsedMs = 0; // from the request to the server's last word on it
    int retransmits = 0; // blocks the server sent again after a timeout
    bool complete = false;
    QString error;       // why it did not complete, as the server said it
};
