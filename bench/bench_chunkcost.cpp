// Cost of one console chunk (intake, engine and log view) as the console log
// grows. Prints the median and 95th percentile per 2048-byte chunk with a log
// of 0, 1, 10 and 50 MB, and each median's ratio to the empty-log median.

#include "StationFonts.h"
#include "TForm_tavek.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// 2048 bytes of boot-loader chatter, as a board prints it between prompts.
std::string consoleChunk(int n)
{
    std::string chunk;
    while (chunk.size() < 2048)
        chunk += "raspi_erase_write: offs:" + std::to_string(n++) + " len:10000 ..............\r\n";
    chunk.resize(2048);
    return chunk;
}

void feed(TForm_tavek &window, const std::string &chunk)
{
    window.engine().Comm1ReceiveData(chunk.data(), uint16_t(chunk.size()));
    QCoreApplication::processEvents(); // as between chunks: the view paints at the end of each frame
}
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    TForm_tavek window{StationConfig{}};
    window.show();
    window.engine().record().StepIndex = 0; // port open, no run armed: the log only grows

    const std::string chunk = consoleChunk(0);
    const int samples = 300;
    double emptyMedian = 0;
    size_t logBytes = 0;
    std::printf("%-8s %14s %14s %8s\n", "log MB", "median us", "p95 us", "x empty");
    for (int megabytes : {0, 1, 10, 50}) {
        for (; logBytes < size_t(megabytes) << 20; logBytes += chunk.size())
            window.engine().Comm1ReceiveData(chunk.data(), uint16_t(chunk.size()));
        QCoreApplication::processEvents();

        std::vector<double> micros;
        for (int i = 0; i < samples; ++i) {
            QElapsedTimer timer;
            timer.start();
            feed(window, chunk);
            micros.push_back(timer.nsecsElapsed() / 1000.0);
        }
        logBytes += samples * chunk.size();
        std::sort(micros.begin(), micros.end());
        const double median = micros[micros.size() / 2];
        if (megabytes == 0)
            emptyMedian = median;
        std::printf("%-8d %14.1f %14.1f %8.2f\n", megabytes, median, micros[micros.size() * 95 / 100],
                    median / emptyMedian);
    }
    return 0;
}
