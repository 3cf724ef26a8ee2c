// The event drain: capture flags, panning, the right-button start point, wheel and key handling.
#include <imgui_impl_sdl.h>

#include "viewer_fixture.h"

namespace {

class InputTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        OpenTestWindow();
        ImGui_ImplSDL2_InitForSDLRenderer(win);
        static const std::string letter = WriteTestPdf("input_letter.pdf", {TestPage{}});
        LoadPDF(letter);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { ImGui_ImplSDL2_Shutdown(); }
    const CaseInterfaceContext context_;

    static SDL_Event Wheel(float y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = y;
        e.wheel.y = static_cast<Sint32>(y);
        return e;
    }
};

TEST_F(InputTest, LeftDragPansAndAnyReleaseEndsIt) {
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_TRUE(g_isDragging);
    HandleEvent(MotionEvent(30, -12));
    EXPECT_EQ(g_offsetX, 30);
    EXPECT_EQ(g_offsetY, -12);
    // A release while the interface wants the mouse still ends the pan.
    ImGui::GetIO().WantCaptureMouse = true;
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    EXPECT_FALSE(g_isDragging);
    ImGui::GetIO().WantCaptureMouse = false;
    HandleEvent(MotionEvent(30, 0));
    EXPECT_EQ(g_offsetX, 30);
}

TEST_F(InputTest, InterfaceCaptureBlocksPanAndKeys) {
    ImGui::GetIO().WantCaptureKeyboard = true;
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_FALSE(g_isDragging);
    HandleEvent(KeyEvent(SDLK_q, KMOD_LCTRL));
    EXPECT_TRUE(running);
    // The right-button start point needs only the mouse to be free.
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 40, 50));
    EXPECT_TRUE(g_selectionStartSet);
    EXPECT_EQ(g_selectionStart.x, 40);
    ImGui::GetIO().WantCaptureKeyboard = false;
    HandleEvent(KeyEvent(SDLK_q, KMOD_LCTRL));
    EXPECT_FALSE(running);
}

TEST_F(InputTest, RightStartPointOnlyFromAFreePress) {
    ImGui::GetIO().WantCaptureMouse = true;
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 40, 50));
    EXPECT_FALSE(g_selectionStartSet);
    ImGui::GetIO().WantCaptureMouse = false;
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 40, 50));
    EXPECT_TRUE(g_selectionStartSet);
    EXPECT_EQ(g_selectionStart.y, 50);
    // The release forgets it, so a later drag from the interface cannot start from it.
    HandleEvent(ButtonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 45, 55));
    EXPECT_FALSE(g_selectionStartSet);
}

TEST_F(InputTest, WheelWithoutVerticalAmountIsIgnoredAndTheDrainGoesOn) {
    g_zoom = 1;
    SDL_Event horizontal = Wheel(0.0f);
    horizontal.wheel.preciseX = 1.0f;
    SDL_Event zoomIn = KeyEvent(SDLK_EQUALS);
    ASSERT_EQ(SDL_PushEvent(&horizontal), 1);
    ASSERT_EQ(SDL_PushEvent(&zoomIn), 1);
    ProcessEvents();
    EXPECT_FLOAT_EQ(g_zoom, 1.2f);  // only the key changed the zoom
}

TEST_F(InputTest, EachKeyEventGetsAFrameOfItsOwn) {
    g_zoom = 1;
    SDL_Event press = KeyEvent(SDLK_EQUALS);
    SDL_Event release = press;
    release.type = SDL_KEYUP;
    release.key.state = SDL_RELEASED;
    for (SDL_Event* e : {&press, &release, &press, &release}) ASSERT_EQ(SDL_PushEvent(e), 1);
    int frames = 0;
    while (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        ProcessEvents();
        ++frames;
    }
    EXPECT_EQ(frames, 4);
    EXPECT_NEAR(g_zoom, 1.2f * 1.2f, 1e-5);  // both presses counted
}

TEST_F(InputTest, WheelZoomsAboutTheMouse) {
    g_zoom = 1;
    HandleEvent(Wheel(1.0f));
    EXPECT_FLOAT_EQ(g_zoom, 1.15f);
    // A smooth-scroll step below one whole unit still counts.
    HandleEvent(Wheel(0.5f));
    EXPECT_NEAR(g_zoom, 1.15f * 1.075f, 1e-5);
}

TEST_F(InputTest, QuitAndResize) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ImGui::GetIO().WantCaptureMouse = true;  // quit and resize are always handled
    HandleEvent(quit);
    EXPECT_FALSE(running);

    SDL_SetWindowSize(win, 900, 500);
    g_zoom = 2;
    g_offsetX = 17;
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    HandleEvent(resized);
    EXPECT_EQ(g_winW, 900);
    EXPECT_EQ(g_winH, 500);
    EXPECT_EQ(g_zoom, 2);
    EXPECT_EQ(g_offsetX, 17);
    EXPECT_EQ(PageTextureSize().x, 900);
    EXPECT_EQ(PageTextureSize().y, 500);
    SDL_SetWindowSize(win, 1280, 720);
    HandleEvent(resized);
}

}  // namespace

namespace {

// Interface frames driven by hand: the right button's state and the pointer position of each frame.
class RightClickTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        OpenTestWindow();
        static const std::string letter = WriteTestPdf("input_click.pdf", {TestPage{}});
        LoadPDF(letter);  // a page without text: every pick finds no word
    }
    const CaseInterfaceContext context_;
    static void Frame(bool rightDown, ImVec2 pos) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[ImGuiMouseButton_Right] = rightDown;
        ImGui::NewFrame();
    }
    // A press in one frame and the release in the next, then the pick of that frame.
    static bool ClickOpensMenu(ImVec2 pos, void (*duringRelease)() = nullptr) {
        Frame(true, pos);
        ImGui::EndFrame();
        Frame(false, pos);
        if (duringRelease) duringRelease();
        HandleRightClickPick();
        const bool open = ImGui::IsPopupOpen("ViewContextMenu");
        ImGui::EndFrame();
        Frame(false, pos);  // the popup, never drawn, is closed again
        ImGui::EndFrame();
        return open;
    }
};

TEST_F(RightClickTest, ClickOnEmptyPageOpensTheContextMenu) { EXPECT_TRUE(ClickOpensMenu(ImVec2(300, 300))); }

TEST_F(RightClickTest, ReleaseThatEndsADragPicksNothing) {
    EXPECT_FALSE(ClickOpensMenu(ImVec2(300, 300), [] { g_isRightDragging = true; }));
    g_isRightDragging = false;
}

TEST_F(RightClickTest, ClickOverAnInterfaceWindowPicksNothing) {
    auto panel = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("Panel");
        ImGui::End();
    };
    // The window is hovered from the frame after it first appears under the pointer.
    for (bool down : {false, true}) {
        Frame(down, ImVec2(50, 50));
        panel();
        ImGui::EndFrame();
    }
    Frame(false, ImVec2(50, 50));
    panel();
    HandleRightClickPick();
    EXPECT_FALSE(ImGui::IsPopupOpen("ViewContextMenu"));
    ImGui::EndFrame();
}

}  // namespace
