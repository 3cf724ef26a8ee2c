// Helpers of the companion-link tests: files, running the viewer binary in a directory, and the
// companion's side of the exchange files. Depends on nothing of the project.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/test_files.h"

namespace link_testing {

namespace fs = std::filesystem;

using ::ReadFile;
using ::WriteFile;

// Hex text of a query, as the companion encodes compound-search fields.
inline std::string Hex(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

// Starts argv[0] with the arguments in dir; extraEnv entries ("NAME=value", or "NAME" to unset)
// change the inherited environment. Returns the child's process id.
inline pid_t Start(const std::vector<std::string>& args, const fs::path& dir,
                   const std::vector<std::string>& extraEnv = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& e : extraEnv) {
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    // Keep the test's output readable: the viewer and X helpers print nothing we need.
    if (FILE* null = fopen("/dev/null", "w")) {
        dup2(fileno(null), 1);
        dup2(fileno(null), 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for the child up to timeout; its exit status, or -1 when it had to be killed or died by a signal.
inline int Wait(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until pred() holds or the timeout passes, every interval; the last value of pred().
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout,
             std::chrono::microseconds interval = std::chrono::milliseconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return pred();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// The companion's send: write the staging file, rename it over the request file.
inline void Send(const fs::path& prefix, const std::string& request) {
    fs::path staging = fs::path(prefix).replace_extension("tddo");
    std::ofstream(staging, std::ios::binary) << request;
    fs::rename(staging, fs::path(prefix).replace_extension("ddo"));
}

}  // namespace link_testing
