#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Splits text into words the way a POSIX shell does, without any expansion:
// blanks separate words, single quotes keep everything literally, double
// quotes keep everything but a backslash before $ ` " \ or a newline, and an
// unquoted backslash keeps the next character. Returns nothing when a quote
// is left open or the text ends in an unquoted backslash.
std::optional<QStringList> splitShellWords(const QString &text);
