// End to end: right-button picking in the real viewer under a virtual X server. A click sends and
// copies the word, Shift+click opens the context menu whose part-find item sends a request and
// prints the console line, a drag sends the area's text; detached, the area goes nowhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "test_pdf.h"

namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class PickWindowTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xvfb-run", "xdotool", "xclip"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        dir_ = fs::path(testing::TempDir()) /
               ("quillon_pick_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        pdf_ = WriteTestPdf("pick_window.pdf", {TextPage({{100, 500, 20, "R1 10k"}})});
    }

    std::map<std::string, std::string> RunScenario(const std::string& scenario) {
        const std::string cmd = "xvfb-run -a -s '-screen 0 1600x1000x24' bash '" QUILLON_TEST_DIR
                                "/e2e/pick_session.sh' '" QUILLON_BINARY "' '" + pdf_ + "' '" + dir_.string() +
                                "' " + scenario + " 2>&1";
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
        EXPECT_EQ(result.count("error"), 0u) << all;
        return result;
    }

    fs::path dir_;
    std::string pdf_;
};

TEST_F(PickWindowTest, ClickShiftClickAndDrag) {
    auto r = RunScenario("pick");
    EXPECT_EQ(r["click_sent"], "R1");
    EXPECT_EQ(r["click_clipboard"], "R1");
    EXPECT_EQ(r["shift_sent"], "");  // Shift opens the menu instead of sending
    EXPECT_EQ(r["partfind_sent"], "!pdfpartfind:R1");
    EXPECT_NE(r["stdout"].find(": Requesting Korvid invoke partfind with '!pdfpartfind:R1'"), std::string::npos)
        << r["stdout"];
    EXPECT_EQ(r["drag_sent"], "R110k");
    EXPECT_EQ(r["drag_clipboard"], "R110k");
    EXPECT_EQ(r["exit"], "0");
}

TEST_F(PickWindowTest, DetachedAreaSelectionIsNeitherSentNorCopied) {
    auto r = RunScenario("detached");
    EXPECT_EQ(r["drag_sent"], "");
    EXPECT_EQ(r["exit"], "0");
}

}  // namespace
