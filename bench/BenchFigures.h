#pragma once

// What the benchmarks measure of themselves: CPU time of a thread or of the
// whole process, resident memory, and the spread of a series of samples.

#include <QFile>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

namespace BenchFigures {

inline double cpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of the calling thread.
inline double threadCpuSeconds()
{
    return cpuSeconds(RUSAGE_THREAD);
}

// User and system time of every thread of the process.
inline double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

// Resident set size in KiB, from the kernel's own account.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

struct Spread {
    double least = 0;
    double median = 0;
    double worst = 0;
};

inline Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2], samples.back()};
}

} // namespace BenchFigures
