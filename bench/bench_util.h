// Helpers of the benchmarks: milliseconds since a start, the median of repeated runs, the time and
// peak memory of work run in a child process, commands run quietly or for their key=value output,
// and a virtual X server.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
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

// Seconds a benchmark waits for a viewer at most: QUILLON_BENCH_TIMEOUT, else byDefault.
inline double TimeoutSeconds(double byDefault) {
    const char* s = std::getenv("QUILLON_BENCH_TIMEOUT");
    return s && std::atof(s) > 0 ? std::atof(s) : byDefault;
}

// An X server of its own; its display number, or -1.
inline int StartXvfb(pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 3);
        std::freopen("/dev/null", "w", stderr);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    return n > 0 ? std::atoi(buf) : -1;
}

// Replaces this (forked) process by the command args[0] (looked up in PATH when it has no slash),
// its output sent to /dev/null; ends with status 127 when it cannot be run.
[[noreturn]] inline void ExecQuietly(const std::vector<std::string>& args) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The key=value lines of a shell command's output; the values of a repeated key are joined by line
// breaks.
inline std::map<std::string, std::string> RunForValues(const std::string& command) {
    std::map<std::string, std::string> values;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[1024];
        while (fgets(line, sizeof line, p)) {
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            const size_t eq = s.find('=');
            if (eq == std::string::npos) continue;
            std::string& value = values[s.substr(0, eq)];
            value += (value.empty() ? "" : "\n") + s.substr(eq + 1);
        }
        pclose(p);
    }
    return values;
}
