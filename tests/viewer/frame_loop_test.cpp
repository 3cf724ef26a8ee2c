// The frame loop presents a frame only when what it shows changed: an idle window presents nothing,
// a pan step or a view change one frame, and a window or popup that Dear ImGui lays out over its
// first frames is on the screen once the loop goes quiet.
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "ddi.h"
#include "viewer_fixture.h"

namespace {

class FrameLoopTest : public testing::Test {
protected:
    void SetUp() override {
        OpenTestWindow();
        // A blinking text cursor is a change of its own, twice a second and at any time.
        ImGui::GetIO().ConfigInputTextCursorBlink = false;
        ImGui_ImplSDL2_InitForSDLRenderer(win);
        ImGui_ImplSDLRenderer_Init(ren);
        ResetViewer();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        static const std::string pages =
            WriteTestPdf("frame_loop.pdf", {TextPage({{100, 700, 12, "idle"}}), TextPage({{100, 700, 12, "two"}})});
        LoadPDF(pages);
        PresentedUntilQuiet();  // the open's fits
    }
    void TearDown() override {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    const CaseInterfaceContext context_;

    // Runs loop passes until five in a row present nothing; the frames presented meanwhile. Only
    // events and changes bring frames, so the count does not depend on the machine's speed or load.
    static uint64_t PresentedUntilQuiet() {
        const uint64_t before = g_framesPresented;
        int quiet = 0;
        for (int pass = 0; pass < 1000 && quiet < 5; ++pass) {
            const uint64_t frames = g_framesPresented;
            RunFrame();
            quiet = g_framesPresented == frames ? quiet + 1 : 0;
        }
        EXPECT_EQ(quiet, 5) << "still presenting after a thousand loop passes";
        return g_framesPresented - before;
    }

    static void Push(SDL_Event e) {
        e.window.windowID = SDL_GetWindowID(win);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static SDL_Event WindowEvent(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        return e;
    }
    // An event that changes nothing: the loop builds a frame for it and must find nothing new to show.
    static SDL_Event Nothing() {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        return e;
    }

    // True when the interface drew the window with this title in the last frame it built.
    static bool WindowShown(const char* title) {
        const ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w && w->Active && !w->Hidden;
    }
};

TEST_F(FrameLoopTest, IdleWindowPresentsNothing) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t presented = 0;
    for (int i = 0; i < 30; ++i) presented += PresentedUntilQuiet();
    EXPECT_EQ(presented, 0u);
    // The passes wait for events rather than spin: 150 of them take at least 150 times nearly 16 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150 * 15));
}

TEST_F(FrameLoopTest, EachPanStepPresentsOneFrame) {
    Push(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 640, 360));
    EXPECT_EQ(PresentedUntilQuiet(), 0u);  // a press over the page shows nothing yet
    ASSERT_TRUE(g_isDragging);
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        const float x = g_offsetX;
        Push(MotionEvent(3, 2));
        EXPECT_EQ(PresentedUntilQuiet(), 1u);
        EXPECT_EQ(g_offsetX, x + 3);
    }
    Push(ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 640, 360));
    EXPECT_EQ(PresentedUntilQuiet(), 0u);
}

TEST_F(FrameLoopTest, EachViewChangePresentsOneFrame) {
    const struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"zoom key",
         [] {
             Push(KeyEvent(SDLK_EQUALS));
             Push(KeyEvent(SDLK_EQUALS, 0, SDL_KEYUP));
         }},
        {"fit", [] { ExecuteIntent(FitWidth); }},
        {"rotation", [] { ExecuteIntent(RotateCW); }},
        {"next page", [] { ExecuteIntent(PageNext); }},
        {"previous page", [] { ExecuteIntent(PagePrev); }},
        {"hit on the page", [] { SearchFullDocument("idle"); }},
        {"window exposed", [] { Push(WindowEvent(SDL_WINDOWEVENT_EXPOSED)); }},
        {"another document", [] { LoadPDF(WriteTestPdf("frame_loop_other.pdf", {TestPage{}})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(PresentedUntilQuiet(), 1u);
        Push(Nothing());
        EXPECT_EQ(PresentedUntilQuiet(), 0u);
    }
    // Without a change nothing is presented, whatever asks: the same page made current again, a
    // request, an event.
    LoadPage(g_currentPageIdx);
    const ScratchDir dir("frame_loop_link");
    ddiprefix = dir.path / "link.brd";
    DDI_set_prefix(&ddi, ddiprefix);
    DDI_set_mode(&ddi, DDI_MODE_VIEWER);
    std::ofstream(dir.path / "link.ddo", std::ios::binary) << "!gotopg:1";
    Push(Nothing());
    EXPECT_EQ(PresentedUntilQuiet(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "link.ddo"));  // the request was taken
    ddiprefix.clear();
    DDI_set_prefix(&ddi, ddiprefix);
}

// Each window lays itself out over its first frames (hidden while it measures itself, then sized
// and focused): the last frame presented shows it settled, and one built afresh shows nothing new.
TEST_F(FrameLoopTest, WindowsOpenedByKeysAreOnTheScreenWhenTheLoopGoesQuiet) {
    const struct Case {
        const char* name;
        SDL_Keycode key;
        const char* title;
        bool* shown;
    } cases[] = {
        {"About", SDLK_F1, "Help/About", &g_showAboutDialog},
        {"Go to Page", SDLK_g, "Go to Page", &g_showGoToPageDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Push(KeyEvent(c.key));
        EXPECT_GE(PresentedUntilQuiet(), 1u);
        EXPECT_TRUE(WindowShown(c.title));
        Push(KeyEvent(c.key, 0, SDL_KEYUP));
        Push(Nothing());
        EXPECT_EQ(PresentedUntilQuiet(), 0u);
        // Closed from outside its own frame: the next event's frame takes it away.
        *c.shown = false;
        Push(Nothing());
        EXPECT_EQ(PresentedUntilQuiet(), 1u);
        EXPECT_FALSE(WindowShown(c.title));
    }
}

TEST_F(FrameLoopTest, ContextMenuOfARightClickIsOnTheScreenWhenTheLoopGoesQuiet) {
    Push(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 640, 360));
    Push(ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 640, 360));
    EXPECT_GE(PresentedUntilQuiet(), 1u);
    ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
    const ImGuiWindow* menu = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->Active && !menu->Hidden);
    Push(Nothing());
    EXPECT_EQ(PresentedUntilQuiet(), 0u);
}

}  // namespace
