#pragma once

#include "JournalRecord.h"

#include <QByteArray>
#include <QList>

// How kv-journal writes records. Times are ISO-8601 UTC with milliseconds
// (2026-12-16T10:48:14.123Z); an open record's end time is empty.

QString isoTime(qint64 ms);

// One line: id, start, station, WAN, SN, outcome, slot, separated by tabs.
// A record of a station of one board (slot 0) shows no slot, here and in
// every other form: an empty field, or null in JSON.
QByteArray summaryLine(const JournalRecord &record);

// "key: value" lines (one "failure:" line per failure, in order; one
// "intent:" line per intent; one "transfer:" line per TFTP transfer, such
// as "transfer: 2026-12-16T10:48:14.123Z uboot.bin, 262144 bytes, 812 ms,
// retransmits 0" ("no file" for the size when there was none, and
// ", not complete: " with the error when it did not complete); "step:" lines for the step times known; a
// "rejected by the line journal:" line with the server's reason), a
// "transcript: N bytes" line, an empty line, then the transcript bytes as
// stored.
QByteArray fullRecord(const JournalRecord &record);

// A cell that a spreadsheet would take for a formula (first character
// = + - @, tab or carriage return) with a single quote put before it, as
// spreadsheet users write text that must stay text; others as they are.
QString safeCell(const QString &cell);

// A header row, then one row per record; every field made safe (safeCell),
// in double quotes with inner quotes doubled, rows ended by CRLF. Failures
// are one field, joined by line feeds. The transcript is left out; its size
// is a column.
QByteArray csvRecords(const QList<JournalRecord> &records);

// An array of objects with the CSV's columns as keys, values exactly as
// stored; failures an array, intents and transfers arrays of objects, step
// times in ms and transfer sizes in bytes (null when unknown).
QByteArray jsonRecords(const QList<JournalRecord> &records);
