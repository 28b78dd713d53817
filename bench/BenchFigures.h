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

// A memory figure in KiB of a process ("self" or a pid), from the kernel's
// own account: "VmRSS" resident now, "VmHWM" the most it has been resident.
inline long statusKiB(const QString &process, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Resident set size of this process in KiB.
inline long residentKiB()
{
    return statusKiB(QStringLiteral("self"), "VmRSS");
}

// Peak resident set size of a process in KiB.
inline long peakResidentKiB(qint64 pid)
{
    return statusKiB(QString::number(pid), "VmHWM");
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
