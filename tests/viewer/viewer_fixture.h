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

// A user-interface context with its font atlas built, so frames can start without a renderer.
inline void EnsureInterfaceContext() {
    if (ImGui::GetCurrentContext()) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

// The page texture's size, (0, 0) when there is none.
inline SDL_Point PageTextureSize() {
    SDL_Point size{0, 0};
    if (g_texture) SDL_QueryTexture(g_texture, nullptr, nullptr, &size.x, &size.y);
    return size;
}

// Back to the state of a fresh start, with the PDF library ready.
inline void ResetViewer() {
    static bool initialised = false;
    if (!initialised) {
        FPDF_InitLibrary();
        initialised = true;
    }
    CloseCurrentPDF();
    g_zoom = 1.0f;
    g_offsetX = g_offsetY = 0.0f;
    g_rotation = 0;
    g_winW = 1280;
    g_winH = 720;
    g_currentPageIdx = 0;
    g_windowTitle = "quillon";
    freshly_loaded_pdf = 0;
    headless_data.clear();
    detached = false;
}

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
