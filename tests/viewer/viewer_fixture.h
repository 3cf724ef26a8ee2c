// Shared by the viewer tests: small PDFs written on the spot, an off-screen window, and a reset of
// the viewer's state between cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_pdf.h"
#include "viewer.h"

// Closes what the last case left open, so that leak checks see only real leaks, and removes the
// files this process wrote.
class CloseDocumentAtExit : public testing::Environment {
public:
    void TearDown() override {
        CloseCurrentPDF();
        const std::string prefix = "quillon_" + std::to_string(getpid()) + "_";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir(), ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
    }
};
inline testing::Environment* const g_closeDocumentAtExit = testing::AddGlobalTestEnvironment(new CloseDocumentAtExit);

// An off-screen window and software renderer standing in for the real ones (pixel scale 1).
inline void OpenTestWindow(int w = 1280, int h = 720) {
    if (win) return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    win = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(ren, nullptr) << SDL_GetError();
    RecreatePageTexture(win, ren);
}

// A user-interface context of the case's own, with its font atlas built so frames can start without
// a renderer: popups, focus or hovered windows an earlier case left do not reach it. The context
// current before comes back at the end.
class CaseInterfaceContext {
public:
    CaseInterfaceContext() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context_);  // CreateContext keeps the current one current
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~CaseInterfaceContext() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_);
    }
    CaseInterfaceContext(const CaseInterfaceContext&) = delete;
    CaseInterfaceContext& operator=(const CaseInterfaceContext&) = delete;

private:
    ImGuiContext* previous_;
    ImGuiContext* context_;
};

// The page texture's size, (0, 0) when there is none.
inline SDL_Point PageTextureSize() {
    SDL_Point size{0, 0};
    if (g_texture) SDL_QueryTexture(g_texture, nullptr, nullptr, &size.x, &size.y);
    return size;
}

// The settings requests write back at their start-up values, so that a case that sent a request
// leaves no zoom step or search radius behind for the next one.
inline void ResetRequestSettings() {
    g_zoomRate = 0.15f;
    g_fontSize = 20;
    g_theme = 1;
    g_highlightColour = IM_COL32(255, 100, 0, 160);
    g_searchRadius = 50;
    g_searchBuffer[0] = g_searchBuffer2[0] = g_searchBuffer3[0] = g_searchBufferPrevious[0] = 0;
    triggerSearch = false;
    headless_data.clear();
    detached = false;
    running = true;
    ddi_newW = ddi_newH = ddi_newX = ddi_newY = 0;
    ddi_deferred_window_sizepos_change = false;
}

// Back to the state of a fresh start, with the PDF library ready at its default page limits.
inline void ResetViewer() {
    static bool initialised = false;
    if (!initialised) {
        FPDF_InitLibrary();
        initialised = true;
    }
    FPDF_SetPageLimits(0, 0, 0, 0, 0);
    CloseCurrentPDF();
    ResetRequestSettings();
    g_pdfNeedsRender = true;
    g_zoom = 1.0f;
    g_offsetX = g_offsetY = 0.0f;
    g_rotation = 0;
    g_winW = 1280;
    g_winH = 720;
    g_currentPageIdx = 0;
    g_windowTitle = "quillon";
    freshly_loaded_pdf = 0;
    g_hits.clear();
    g_currentHitIdx = -1;
    g_pulse.rects.clear();
    g_pulse.startTicks = 0;
    g_frameDrawMs = 250;
    g_showAboutDialog = g_showGoToPageDialog = g_showSearchDialog = false;
    g_goToPageTarget = 1;
    g_isDragging = g_isRightDragging = g_selectionStartSet = false;
    g_selectionStart = g_selectionEnd = ImVec2(0, 0);
    g_contextMenuWord.clear();
}

// The engine's operations budget lowered for a scope; the defaults come back at its end, also when
// an assertion leaves the case early.
class LoweredPageBudget {
public:
    explicit LoweredPageBudget(long operations) { FPDF_SetPageLimits(operations, 0, 0, 0, 0); }
    ~LoweredPageBudget() { FPDF_SetPageLimits(0, 0, 0, 0, 0); }
    LoweredPageBudget(const LoweredPageBudget&) = delete;
    LoweredPageBudget& operator=(const LoweredPageBudget&) = delete;
};

// Sets the window other cases share aside (with its renderer and page texture) for a scope: the
// viewer sees no window until the case makes its own. At the end whatever the case made is
// destroyed and the shared window comes back.
class SharedWindowSetAside {
public:
    SharedWindowSetAside() : window_(win), renderer_(ren), texture_(g_texture) {
        win = nullptr;
        ren = nullptr;
        g_texture = nullptr;
    }
    ~SharedWindowSetAside() {
        if (g_texture) SDL_DestroyTexture(g_texture);
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
        win = window_;
        ren = renderer_;
        g_texture = texture_;
    }
    SharedWindowSetAside(const SharedWindowSetAside&) = delete;
    SharedWindowSetAside& operator=(const SharedWindowSetAside&) = delete;

private:
    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
};

// Events as SDL delivers them, for HandleEvent or the event queue.
inline SDL_Event ButtonEvent(Uint32 type, Uint8 button, int x = 0, int y = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
inline SDL_Event MotionEvent(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}
inline SDL_Event KeyEvent(SDL_Keycode key, Uint16 mods = 0, Uint32 type = SDL_KEYDOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mods;
    return e;
}
