// Taking words and areas of text off the page, the hand-over of the file dialog's choice, and the
// texts of the menus.
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "ddi.h"
#include "flog.h"
#include "test_files.h"
#include "viewer_fixture.h"

namespace fs = std::filesystem;

namespace {

class PickingTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        OpenTestWindow();
        dir = fs::path(testing::TempDir()) / ("picking_" + std::to_string(getpid()));
        fs::create_directories(dir);
        DDI_init(&ddi);
        DDI_set_prefix(&ddi, dir / "link.brd");
        DDI_set_mode(&ddi, DDI_MODE_VIEWER);
        // "R1 10k" on one line, "first" as the page's first text and "last" as its last; byte 0x80
        // is the euro sign in WinAnsi, a character above 0xFF, and 0xB5 the micro sign.
        static const std::string path = WriteTestPdf(
            "picking.pdf", {TextPage({{50, 750, 12, "first"},
                                      {100, 500, 20, "R1 10k"},
                                      {100, 300, 20, "a\x80\xB5" "b"},
                                      {300, 100, 12, "last"}})});
        LoadPDF(path);
        ASSERT_NE(g_page, nullptr);
        FitToPage();
        g_pulse.rects.clear();
        g_pulse.startTicks = 0;
        SDL_SetClipboardText("");
    }
    void TearDown() override {
        DDI_set_mode(&ddi, DDI_MODE_OFF);
        fs::remove_all(dir);
    }
    // Window point of a page point.
    static ImVec2 At(float x, float y) { return PDFToScreen(x, y); }
    std::string Sent() { return ReadFile(dir / "link.ddi"); }
    static std::string Clipboard() {
        char* text = SDL_GetClipboardText();
        std::string s = text ? text : "";
        SDL_free(text);
        return s;
    }
    fs::path dir;
};

TEST_F(PickingTest, WordAtMouse) {
    struct Case {
        const char* what;
        float x, y;  // page point
        std::string word;
        std::string characters;  // UTF-8
    } cases[] = {
        {"inside a word", 105, 505, "R1", "R1"},
        {"second word", 140, 505, "10k", "10k"},
        {"blank between two words joins them", 129, 505, "R1 10k", "R1 10k"},
        {"first text of the page", 52, 753, "first", "first"},
        {"last text of the page", 320, 103, "last", "last"},
        {"character above 0xFF becomes ? for the companion", 112, 305, "a?\xB5" "b", "a\xE2\x82\xAC\xC2\xB5" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImVec2 p = At(c.x, c.y);
        std::string characters;
        EXPECT_EQ(GetWordAtMouse(p.x, p.y, &characters), c.word);
        EXPECT_EQ(characters, c.characters);
        EXPECT_FALSE(g_pulse.rects.empty());
        EXPECT_GT(g_pulse.startTicks, 0u);
    }
}

TEST_F(PickingTest, FarFromTextGivesNothingAndLeavesTheFlash) {
    const ImVec2 p = At(500, 650);
    EXPECT_EQ(GetWordAtMouse(p.x, p.y), "");
    EXPECT_TRUE(g_pulse.rects.empty());
    EXPECT_EQ(g_pulse.startTicks, 0u);
}

TEST_F(PickingTest, AreaSelectionSendsAndCopiesInEitherDirection) {
    const ImVec2 a = At(95, 525), b = At(200, 495);
    ExecuteAreaSelection(a, b);
    EXPECT_EQ(Sent(), "R110k");
    EXPECT_EQ(Clipboard(), "R110k");
    // All six characters flash, the blank too (line breaks add boxes of no width).
    int visible = 0;
    for (const FS_RECTF& r : g_pulse.rects) visible += r.right > r.left;
    EXPECT_EQ(visible, 6);
    EXPECT_GT(g_pulse.startTicks, 0u);

    fs::remove(dir / "link.ddi");
    ExecuteAreaSelection(b, a);
    EXPECT_EQ(Sent(), "R110k");
}

TEST_F(PickingTest, AreaSelectionEdgeCases) {
    // Only the blank between R1 and 10k: nothing sent or copied, no new flash.
    const ImVec2 p = At(129, 505);
    ExecuteAreaSelection(p, p);
    EXPECT_FALSE(fs::exists(dir / "link.ddi"));
    EXPECT_EQ(g_pulse.startTicks, 0u);

    // A character above 0xFF: "?" for the companion; the clipboard gets the characters themselves.
    ExecuteAreaSelection(At(95, 320), At(175, 295));
    EXPECT_EQ(Sent(), "a?\xB5" "b");
    EXPECT_EQ(Clipboard(), "a\xE2\x82\xAC\xC2\xB5" "b");

    // Detached: neither sent nor copied, but it still flashes.
    fs::remove(dir / "link.ddi");
    SDL_SetClipboardText("");
    detached = true;
    ExecuteAreaSelection(At(95, 525), At(200, 495));
    EXPECT_FALSE(fs::exists(dir / "link.ddi"));
    EXPECT_EQ(Clipboard(), "");
    EXPECT_GT(g_pulse.startTicks, 0u);
    detached = false;
}


TEST(FileDialog, ChoiceFromAnotherThreadIsHandedOver) {
    const fs::path log = fs::path(testing::TempDir()) / ("dialog_" + std::to_string(getpid()) + ".log");
    flog_init(log);
    {
        std::lock_guard<std::mutex> lock(g_fileLoadMutex);
        g_pendingPdfLoad.clear();
    }
    std::thread([] {
        const char* first[] = {"/tmp/first.pdf", nullptr};
        const char* second[] = {"/tmp/second.pdf", "/tmp/ignored.pdf", nullptr};
        const char* cancelled[] = {nullptr};
        OnFileSelected(nullptr, first, 0);
        OnFileSelected(nullptr, second, 0);
        OnFileSelected(nullptr, cancelled, 0);
    }).join();
    {
        std::lock_guard<std::mutex> lock(g_fileLoadMutex);
        EXPECT_EQ(g_pendingPdfLoad, "/tmp/second.pdf");
        g_pendingPdfLoad.clear();
    }
    EXPECT_EQ(ReadFile(log).find("File dialog error"), std::string::npos);

    std::thread([] {
        SDL_SetError("no dialog here");
        OnFileSelected(nullptr, nullptr, 0);
    }).join();
    EXPECT_NE(ReadFile(log).find("File dialog error: no dialog here"), std::string::npos);
    std::lock_guard<std::mutex> lock(g_fileLoadMutex);
    EXPECT_TRUE(g_pendingPdfLoad.empty());
    flog_init("");
    fs::remove(log);
}

// The dialog's worker runs zenity: a stand-in on PATH prints a path (exit 0), cancels (exit 1) or
// fails (any other status, or no zenity at all).
TEST(FileDialog, ZenityOutcomes) {
    ScratchDir dir("zenity_standin");
    const fs::path log = dir.path / "quillon.log";
    flog_init(log);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.path.c_str(), 1);
    struct Case {
        const char* script;  // body of the stand-in, empty for no zenity
        std::string path;    // handed over to the main loop
        bool error;          // "File dialog error" logged
    } cases[] = {
        {"echo '/some where/board.kicad_sch'", "/some where/board.kicad_sch", false},
        // The filter offers PDFs and every extension schematic import reads, in any case.
        {"echo \"$4\"",
         "--file-filter=Schematic Files | *.[pP][dD][fF] *.[eE][pP][rR][oO] *.[eE][pP][rR][oO]2 *.[jJ][sS][oO][nN] "
         "*.[sS][cC][hH] *.[sS][cC][hH][dD][oO][cC] *.[kK][iI][cC][aA][dD]_[sS][cC][hH]",
         false},
        {"exit 1", "", false},
        {"exit 5", "", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(dir.path / "zenity");
        if (*c.script) {
            WriteFile(dir.path / "zenity", std::string("#!/bin/sh\n") + c.script + "\n");
            fs::permissions(dir.path / "zenity", fs::perms::owner_all);
        }
        fs::remove(log);
        std::thread(RunFileDialog, std::string()).join();
        std::lock_guard<std::mutex> lock(g_fileLoadMutex);
        EXPECT_EQ(g_pendingPdfLoad, c.path);
        EXPECT_EQ(ReadFile(log).find("File dialog error") != std::string::npos, c.error);
        g_pendingPdfLoad.clear();
    }
    setenv("PATH", oldPath.c_str(), 1);
    flog_init("");
}

TEST(PartFind, MessageKeepsTheWordAsItIs) {
    EXPECT_EQ(PartFindMessage("R12"), "!pdfpartfind:R12");
    EXPECT_EQ(PartFindMessage("{}%s"), "!pdfpartfind:{}%s");
}

}  // namespace
