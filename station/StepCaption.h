#pragma once

#include <QString>

struct RunRecord;

// Where the board is in its run, in a few words for the operator.
QString stepCaption(const RunRecord &record, bool portOpen);
