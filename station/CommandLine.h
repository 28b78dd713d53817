#pragma once

#include <optional>

// kv-station's command line, read before anything else starts: --help and
// --version print to standard output and end the program, without a display,
// the single-instance lock or the TFTP server; any other argument is refused.
// Returns the exit code when the program is to end here, nothing to go on.
std::optional<int> handleCommandLine(int argc, char **argv);
