// Pan steps of the viewer's frame loop as a drag makes them, timed from the input to the present, and
// the floor they are judged against: one copy of the page texture to the window and a present.
// Needs the viewer's window, renderer, page texture and interface back-ends set up, and a document.
#pragma once

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <vector>

#include "bench_util.h"
#include "viewer.h"

struct PanFigures {
    double medianMs = 0, p90Ms = 0, floorMs = 0;
    int frames = 0;  // frames presented by the steps (one each when every step was drawn)
    const char* renderer = "";
};

// Sets up the interface back-ends over the viewer's window and renderer, as the viewer's start-up does.
inline void StartInterface() {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(win);
    ImGui_ImplSDLRenderer_Init(ren);
}

// Runs loop passes until one presents nothing: the view settled.
inline void SettleFrames() {
    for (int i = 0; i < 100; ++i) {
        const uint64_t before = g_framesPresented;
        RunFrame();
        if (g_framesPresented == before) return;
    }
}

inline double Percentile(std::vector<double> ms, double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
}

// Zooms the current page to zoom times the fit, centred, then drags with the left button in steps of
// (dx, dy) window units over parts not shown before; each step is one motion event and the loop pass
// that takes it, rasters what came into view, composes the window's texture and presents.
inline PanFigures PanSteps(float zoom, int steps, int dx, int dy) {
    SettleFrames();  // an open's fit comes in its first frames
    FitToPage();
    ApplyZoom(zoom);
    SettleFrames();
    const Uint32 window = SDL_GetWindowID(win);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button = {SDL_MOUSEBUTTONDOWN, 0, window, 0, SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, g_winW / 2, g_winH / 2};
    SDL_PushEvent(&press);
    SettleFrames();
    std::vector<double> ms;
    const uint64_t framesBefore = g_framesPresented;
    for (int i = 0; i < steps; ++i) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion = {SDL_MOUSEMOTION, 0, window, 0, SDL_BUTTON_LMASK, g_winW / 2, g_winH / 2, dx, dy};
        const auto start = BenchClock::now();
        SDL_PushEvent(&motion);
        RunFrame();
        ms.push_back(MsSince(start));
    }
    PanFigures f;
    f.frames = int(g_framesPresented - framesBefore);
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(ren, &info) == 0) f.renderer = info.name;
    SDL_Event release = press;
    release.type = release.button.type = SDL_MOUSEBUTTONUP;
    release.button.state = SDL_RELEASED;
    SDL_PushEvent(&release);
    SettleFrames();
    f.medianMs = Percentile(ms, 0.5);
    f.p90Ms = Percentile(ms, 0.9);
    // The floor: the page texture copied to the window and presented, nothing drawn.
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const SDL_FRect dst{0.0f, 0.0f, float(w), float(h)};
    f.floorMs = MedianMs(steps, [&] {
        SDL_RenderCopyF(ren, g_texture, nullptr, &dst);
        SDL_RenderPresent(ren);
        return true;
    });
    return f;
}
