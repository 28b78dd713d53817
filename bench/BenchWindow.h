#pragma once

// The real station window for the benchmarks: shown on the offscreen
// platform, its port opened through its own open/close button and the
// board's identity typed into its fields, as an operator does. The pauses
// before naming a file are left out unless asked for, so a run takes seconds
// and the figures are the station's own.

#include "BenchFigures.h"
#include "TForm_tavek.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>

class BenchWindow {
public:
    // Shown, with the port opened; a port that does not open ends the benchmark.
    // With a journal, every board is recorded and its identity looked up
    // before the run is armed, as on the line.
    explicit BenchWindow(const QString &port, std::chrono::milliseconds pause = std::chrono::milliseconds(0),
                         Journal *journal = nullptr)
        : window(configured(port, pause, journal))
    {
        window.show();
        auto *ports = control<QComboBox>("ComboBox_COM");
        ports->setCurrentIndex(ports->findText(port));
        control<QPushButton>("BTN_OPENCOM")->click();
        if (record().StepIndex != 0)
            qFatal("the port did not open");
    }

    TForm_tavek window;

    template <class Control>
    Control *control(const char *name) const
    {
        auto *found = window.findChild<Control *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    // The engine's record as it is now.
    RunRecord record()
    {
        RunRecord now;
        window.withEngine([&now](StepEngine &engine) { now = engine.record(); });
        return now;
    }

    // CPU time the station has used: its window's thread, the caller's.
    double cpuSeconds() const { return BenchFigures::threadCpuSeconds(); }

    QPlainTextEdit *log() const { return control<QPlainTextEdit>("Memo_FEEDBACK"); }

    // The run is armed when the serial-number settle timer fires next.
    void scanIdentity(const QString &wan, const QString &sn)
    {
        control<QLineEdit>("Edit_WAN")->setText(wan);
        control<QLineEdit>("Edit_sn")->setText(sn);
    }
    QTimer *settleTimer() const { return control<QTimer>("Timer3"); }

private:
    static StationConfig configured(const QString &port, std::chrono::milliseconds pause, Journal *journal)
    {
        StationConfig config;
        config.extraPorts = {port};
        config.pause = pause;
        config.journal = journal;
        return config;
    }
};
