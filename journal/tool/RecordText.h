#pragma once

#include "JournalRecord.h"

#include <QByteArray>
#include <QList>

// How kv-journal writes records. Times are ISO-8601 UTC with milliseconds
// (2026-12-16T10:48:14.123Z); an open record's end time is empty.

QString isoTime(qint64 ms);

// One line: id, start, station, WAN, SN, outcome, separated by tabs.
QByteArray summaryLine(const JournalRecord &record);

// "key: value" lines (one "failure:" line per failure, in order), a
// "transcript: N bytes" line, an empty line, then the transcript bytes as
// stored.
QByteArray fullRecord(const JournalRecord &record);

// A header row, then one row per record; every field in double quotes with
// inner quotes doubled, rows ended by CRLF. Failures are one field, joined by
// line feeds. The transcript is left out; its size is a column.
QByteArray csvRecords(const QList<JournalRecord> &records);

// An array of objects with the CSV's columns as keys; failures an array.
QByteArray jsonRecords(const QList<JournalRecord> &records);
