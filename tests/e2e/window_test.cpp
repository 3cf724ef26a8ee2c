// End to end: the real viewer in a virtual X server, driven with xdotool, checked through its window
// title, screenshots, its log and its exit status.
#include <sys/wait.h>

#include <fstream>

#include "test_pdf.h"
#include "window_session.h"

namespace {

namespace fs = std::filesystem;

// A two-page document: page 1 all black, page 2 white with "R1" in 20-point Helvetica at (300, 400).
class WindowTest : public WindowSessionTest {
protected:
    void SetUp() override {
        WindowSessionTest::SetUp();
        if (IsSkipped()) return;
        TestPage black;
        black.ops = "0 0 0 rg 0 0 612 792 re f";
        pdf_ = WriteTestPdf("two pages.pdf", {black, TextPage({{300, 400, 20, "R1"}})});
    }
    std::map<std::string, std::string> RunScenario(const std::string& scenario, const std::string& request = "") {
        return RunSession("window_session.sh", pdf_, scenario, request);
    }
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

TEST_F(WindowTest, GoToPageAndPartFindWindows) {
    auto r = RunScenario("dialogs");
    EXPECT_EQ(r["first_page"], "000000");
    EXPECT_EQ(r["second_page"], "FFFFFF");  // "2" and Enter in Go to Page
    // "r1" and Enter in Part Find: the hit is centred and highlighted.
    EXPECT_TRUE(IsHighlight(r["hit_left"]) || IsHighlight(r["hit_top"])) << r["hit_left"] << " " << r["hit_top"];
    EXPECT_EQ(r["exit"], "0");
}

TEST_F(WindowTest, HeldStepButtonOfGoToPageRepeats) {
    // 100 pages, the first two black: one step from page 1 would show a black page.
    TestPage black;
    black.ops = "0 0 0 rg 0 0 612 792 re f";
    std::vector<TestPage> pages(100, TestPage{});
    pages[0] = pages[1] = black;
    pdf_ = WriteTestPdf("hundred pages.pdf", pages);
    auto r = RunScenario("held_step");
    EXPECT_EQ(r["held_page"], "FFFFFF");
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
