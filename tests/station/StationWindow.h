#pragma once

// The real station window with a pseudo-terminal standing in for the board's
// console port. Header-only; use it from Qt Test executables.

#include "PseudoTerminal.h"
#include "ShownStationWindow.h"

#include <functional>

inline StationConfig testStationConfig(const QString &portPath)
{
    StationConfig config;
    config.deviceCode = QStringLiteral("20231107");
    config.extraPorts = {portPath};
    config.pause = std::chrono::milliseconds(0);
    return config;
}

// A base of its own, so that the line exists before the window lists it.
struct BoardLine {
    PseudoTerminal board;
};

class StationWindow : public BoardLine, public ShownStationWindow {
public:
    explicit StationWindow(const std::function<void(StationConfig &)> &adjust = {})
        : ShownStationWindow(configured(board.slavePath(), adjust))
    {
    }

    // Opens the pseudo-terminal with the open/close button, as the operator does.
    void openBoardPort() { openPort(board.slavePath()); }

private:
    static StationConfig configured(const QString &portPath, const std::function<void(StationConfig &)> &adjust)
    {
        StationConfig config = testStationConfig(portPath);
        if (adjust)
            adjust(config);
        return config;
    }
};
