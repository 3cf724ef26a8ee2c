// End to end: what the viewer says and which controls work, in the real window under a virtual X
// server: failed opens shown in the page area and logged with their reason, no display refused,
// the context menu's Find next/prev and Escape, the zoom keys after a deep wheel zoom, and About.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "test_pdf.h"
#include "window_session.h"

namespace {

namespace fs = std::filesystem;

class InterfaceWindowTest : public WindowSessionTest {
protected:
    std::map<std::string, std::string> RunScenario(const std::string& scenario, const std::string& pdf,
                                                   const std::string& extra = "") {
        return RunSession("interface_session.sh", pdf, scenario, extra);
    }
    static double Mean(const std::string& value) { return value.empty() ? -1.0 : std::stod(value); }
};

TEST_F(InterfaceWindowTest, FailedOpensAreShownUntilADocumentOpens) {
    const fs::path notPdf = dir_ / "notes.pdf";
    std::ofstream(notPdf) << "hello, no PDF here";
    const fs::path damaged = dir_ / "damaged.pdf";
    std::ofstream(damaged) << "%PDF-1.4\n1 0 obj << /Type /Catalog";
    const fs::path badSchematic = dir_ / "broken.kicad_sch";
    std::ofstream(badSchematic) << "not an s-expression";
    const fs::path missing = dir_ / "missing.pdf";
    struct Case {
        fs::path file;
        std::string reason;
    } cases[] = {
        {missing, "file not found"},
        {notPdf, "not a PDF"},
        {damaged, "damaged"},
        {badSchematic, "KiCad parse failed: "},
    };
    std::string files;
    for (const Case& c : cases) files += (files.empty() ? "" : "|") + c.file.string();
    TestPage black;
    black.ops = "0 0 0 rg 0 0 612 792 re f";
    const std::string good = WriteTestPdf("interface_black.pdf", {black});

    const double empty = Mean(RunScenario("empty", good)["empty"]);
    EXPECT_EQ(empty, 1.0) << "an empty start shows a white page area";
    auto r = RunScenario("failures", good, files);
    const std::string log = ReadFile(dir_ / "quillon.log");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        // The message in the page area darkens it a little; the page area of an empty start is white.
        const double mean = Mean(r["failure_" + std::to_string(i)]);
        EXPECT_GT(mean, 0.9);
        EXPECT_LT(mean, empty);
        EXPECT_NE(log.find("cannot open " + cases[i].file.string() + ": " + cases[i].reason), std::string::npos)
            << log;
    }
    // The black page that opens next covers the page area, with no message left over it.
    EXPECT_EQ(Mean(r["opened"]), 0.0);
    EXPECT_EQ(r["exit"], "0");
}

// Without any display and no video driver asked for, SDL would run the viewer unseen.
TEST(NoDisplayTest, ExitsWithStatusOneAndSaysWhy) {
    const ScratchDir dir("quillon_nodisplay");
    const std::string cmd = "cd '" + dir.path.string() +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 '" QUILLON_BINARY
                            "' 2>stderr.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile(dir.path / "stderr.txt").find("no display"), std::string::npos);
    EXPECT_NE(ReadFile(dir.path / "quillon.log").find("no display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
              std::string::npos);
}

// Three pages with "R1" at the same place, told apart by their backgrounds: red, green, blue.
TEST_F(InterfaceWindowTest, ContextMenuFindsNextAndPreviousAndEscapeClosesIt) {
    std::vector<TestPage> pages;
    for (const char* colour : {"1 0 0", "0 1 0", "0 0 1"}) {
        TestPage page = TextPage({{300, 400, 20, "R1"}});
        page.ops = std::string(colour) + " rg 0 0 612 792 re f 0 g";
        pages.push_back(page);
    }
    auto r = RunScenario("find", WriteTestPdf("interface_find.pdf", pages));
    EXPECT_EQ(r["start"], "FF0000");
    EXPECT_EQ(r["next"], "00FF00");          // Find next from page 1's R1: page 2's
    EXPECT_EQ(r["prev_back"], "FF0000");     // Find prev from page 2's: page 1's
    EXPECT_EQ(r["prev_wrapped"], "0000FF");  // and from there around to the last, page 3's
    // The menu covers the page where it opened; Escape takes it away.
    EXPECT_NE(r["menu_open"], "0000FF");
    EXPECT_EQ(r["menu_closed"], "0000FF");
    EXPECT_EQ(r["exit"], "0");
}

TEST_F(InterfaceWindowTest, ZoomKeysAfterADeepWheelZoomAndAboutFitsTheWindow) {
    TestPage page;
    page.ops = "0 g 0 0 612 792 re f 1 g 304 394 4 4 re f";
    auto r = RunScenario("keys", WriteTestPdf("interface_square.pdf", {page}));
    EXPECT_EQ(r["wheel_deep"], "FFFFFF");
    EXPECT_EQ(r["after_zoom_in"], "FFFFFF") << "\"=\" shrank the page";
    EXPECT_EQ(r["after_zoom_out"], "000000") << "\"-\" steps down from the wheel's zoom";
    // The Close button lies whole inside the 1280 by 720 window, and closes About.
    const std::string box = r["close_button"];
    int w = 0, h = 0, x = 0, y = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
    EXPECT_GE(h, 20);
    EXPECT_GT(y, 30) << "About covers the menu bar";
    EXPECT_LT(y + h, 715);
    EXPECT_EQ(r["after_close"], "");
    EXPECT_EQ(r["reopened"], box);
    EXPECT_EQ(r["after_escape"], "");
    EXPECT_EQ(r["exit"], "0");
}

}  // namespace
