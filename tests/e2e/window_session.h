// Shared by the end-to-end tests that drive the real viewer in a virtual X server: a fixture that
// makes a work folder per test, and the runner of a session script whose key=value lines it returns.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>

inline bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class WindowSessionTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "xclip"})
            ASSERT_TRUE(HaveTool(tool)) << tool << " is not installed";
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("quillon_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }

    // A failed session's files (log, screenshot, output) stay behind for a look.
    void TearDown() override {
        if (!HasFailure() && !dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Runs tests/e2e/<script> BINARY PDF WORKDIR SCENARIO [EXTRA] and returns its key=value lines.
    std::map<std::string, std::string> RunSession(const std::string& script, const std::string& pdf,
                                                  const std::string& scenario, const std::string& extra = "") {
        const std::string cmd = "bash '" QUILLON_TEST_DIR "/e2e/" + script + "' '" QUILLON_BINARY "' '" + pdf +
                                "' '" + dir_.string() + "' " + scenario + " '" + extra + "' 2>&1";
        std::map<std::string, std::string> result;
        std::string all;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            while (fgets(buf, sizeof buf, p)) {
                std::string line(buf);
                all += line;
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                const size_t eq = line.find('=');
                if (eq != std::string::npos) result[line.substr(0, eq)] = line.substr(eq + 1);
            }
            pclose(p);
        }
        EXPECT_TRUE(result.count("exit") && !result.count("error")) << all;
        return result;
    }

    std::filesystem::path dir_;
};
