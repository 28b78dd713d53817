#pragma once

#include "YieldStats.h"

#include <QByteArray>

// `kv-journal stats` written out: plain text (tab-separated tables), or
// one self-contained HTML page (the same tables, and charts as inline SVG;
// no script, nothing fetched) laid out to print on A4.

// How many failure messages are listed.
constexpr int listedFailures = 10;

QByteArray statsText(const YieldStats &stats);
// `period` says which records were counted, for the page's heading.
QByteArray statsHtml(const YieldStats &stats, const QString &period);
