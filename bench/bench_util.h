// Timing helpers of the benchmarks: milliseconds since a start, the median of repeated runs, and the
// time and peak memory of work run in a child process.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double MsSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// Median time of runs calls of fn in ms, or a negative number when any call failed.
inline double MedianMs(int runs, const std::function<bool()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto start = BenchClock::now();
        const bool ok = fn();
        const double took = MsSince(start);
        if (!ok) return -1;
        ms.push_back(took);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Runs child in a forked process of its own (it ends with _exit), so the figures are its own: wall
// time in ms and peak resident memory in MiB. False when the child did not exit normally with 0.
inline bool MeasureChild(const std::function<void()>& child, double& ms, double& peakMiB) {
    const auto start = BenchClock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        child();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    ms = MsSince(start);
    peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
