// End to end: the real viewer in a virtual X server, driven with xdotool, checked through its window
// title, screenshots, its log and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// A two-page document: page 1 all black, page 2 white with "R1" in 20-point Helvetica at (300, 400).
std::string WriteTwoPagePdf(const fs::path& dir) {
    const std::string black = "0 0 0 rg 0 0 612 792 re f\n";
    const std::string label = "BT /F1 20 Tf 300 400 Td (R1) Tj ET\n";
    const std::string objs[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(black.size()) + " >>\nstream\n" + black + "endstream",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> "
        "/Contents 6 0 R >>",
        "<< /Length " + std::to_string(label.size()) + " >>\nstream\n" + label + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n", xref;
    char line[32];
    for (size_t i = 0; i < std::size(objs); ++i) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        xref += line;
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t start = out.size();
    out += "xref\n0 8\n0000000000 65535 f \n" + xref + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    const fs::path path = dir / "two pages.pdf";
    std::ofstream(path, std::ios::binary) << out;
    return path.string();
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
        dir_ = fs::path(testing::TempDir()) /
               ("quillon_e2e_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        pdf_ = WriteTwoPagePdf(dir_);
    }

    // A failed session's files (log, screenshot, output) stay behind for a look.
    void TearDown() override {
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    // Runs one scenario of the session script and returns its key=value lines.
    std::map<std::string, std::string> RunScenario(const std::string& scenario, const std::string& request = "") {
        const std::string cmd = "bash '" QUILLON_TEST_DIR
                                "/e2e/window_session.sh' '" QUILLON_BINARY "' '" + pdf_ + "' '" + dir_.string() +
                                "' " + scenario + " '" + request + "' 2>&1";
        std::map<std::string, std::string> result;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return result;
        char buf[4096];
        std::string all;
        while (fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            all += line;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            const size_t eq = line.find('=');
            if (eq != std::string::npos) result[line.substr(0, eq)] = line.substr(eq + 1);
        }
        pclose(p);
        EXPECT_TRUE(result.count("exit") && !result.count("error")) << all;
        return result;
    }

    fs::path dir_;
    std::string pdf_;
};

TEST_F(WindowTest, OpensFitsTheFirstPageAndStopsOnSigterm) {
    auto r = RunScenario("fitted");
    EXPECT_EQ(r["title"], "KorvidPDF - " + pdf_);
    EXPECT_EQ(r["size"], "1280x720");
    // Fitted: the letter page covers x 385 to 895 of the 1280-unit window, white around it.
    EXPECT_EQ(r["fit_page_left"], "000000");
    EXPECT_EQ(r["fit_page_right"], "000000");
    EXPECT_EQ(r["fit_margin_left"], "FFFFFF");
    EXPECT_EQ(r["fit_margin_right"], "FFFFFF");
    EXPECT_EQ(r["exit"], "0");

    std::ifstream log(dir_ / "quillon.log");
    std::string first, second;
    std::getline(log, first);
    std::getline(log, second);
    EXPECT_NE(first.find(" Welcome to quillon"), std::string::npos) << first;
    EXPECT_NE(second.find("Processing paramters (3)"), std::string::npos) << second;
}

// Hex RGB that is the highlight colour over white or the current hit's red outline: red, not white.
bool IsHighlight(const std::string& hex) {
    if (hex.size() != 6) return false;
    const unsigned long v = std::stoul(hex, nullptr, 16);
    return (v >> 16) == 0xFF && ((v >> 8) & 0xFF) < 0xD0 && (v & 0xFF) < 0xA0;
}

TEST_F(WindowTest, StartUpSearchHighlightsTheHitOnItsPage) {
    auto r = RunScenario("hit", "!search:r1");
    // The hit on page 2 is shown, fitted; its box (grown by 1.5 points) covers window x 635 to 658, y 340 to 362.
    EXPECT_TRUE(IsHighlight(r["hit"])) << r["hit"];
    EXPECT_EQ(r["beside_hit"], "FFFFFF");
    EXPECT_EQ(r["exit"], "0");
}

TEST_F(WindowTest, KeysWheelAndDragChangeTheViewAndCtrlQQuits) {
    auto r = RunScenario("keys");
    EXPECT_EQ(r["start"], "FFFFFF");
    EXPECT_EQ(r["zoomed_in"], "000000");   // "=": the page's left edge moves from 385 to 334
    EXPECT_EQ(r["zoomed_out"], "FFFFFF");  // "-": back to just inside 385
    EXPECT_EQ(r["wheel_in"], "000000");    // one wheel step at the centre: left edge at about 347
    EXPECT_EQ(r["panned_old_edge"], "FFFFFF");  // a 100-unit drag moves the left edge to 485
    EXPECT_EQ(r["panned_page"], "000000");
    EXPECT_EQ(r["next_page"], "FFFFFF");  // Page Down shows the empty second page
    EXPECT_EQ(r["exit"], "0");
}

}  // namespace

namespace {

// Without a usable video driver the viewer logs why, shuts down and exits with a failure status.
TEST(StartupFailureTest, NoVideoExitsNonZeroAfterLogging) {
    const fs::path dir = fs::path(testing::TempDir()) / ("quillon_novideo_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string cmd = "cd '" + dir.string() + "' && SDL_VIDEODRIVER=nosuchdriver '" QUILLON_BINARY
                            "' -i missing.pdf >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream log(dir / "quillon.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cannot start the video subsystem"), std::string::npos) << text;
    fs::remove_all(dir);
}

}  // namespace
