// Timing helpers of the benchmarks: milliseconds since a start, and the median of repeated runs.
#pragma once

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
