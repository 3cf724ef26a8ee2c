// The viewer's own input handling inside the frame: the event drain (quit, resize, pan, wheel zoom,
// keys), the right-button drag with its area selection, the right-click word pick and the rectangle
// drawn during a drag.
#include <algorithm>
#include <cmath>

#include <imgui_impl_sdl.h>

#include "ddi.h"
#include "viewer.h"

bool g_isDragging = false;
bool g_isRightDragging = false;
ImVec2 g_selectionStart(0, 0);
ImVec2 g_selectionEnd(0, 0);
bool g_selectionStartSet = false;
std::string g_contextMenuWord;

void WheelZoom(float wheelY, float mx, float my) {
    float w, h;
    if (!DisplayedPageSize(w, h)) return;

    const float old = g_zoom;
    const float f = std::clamp(1.0f + wheelY * g_zoomRate, 0.2f, 3.0f);
    g_zoom *= f;
    const float fit = std::min(static_cast<float>(g_winW) / w, static_cast<float>(g_winH) / h);
    if (0.5f * fit > g_zoom) g_zoom = 0.5f * fit;
    if (g_zoom > 30.0f) g_zoom = 30.0f;
    const float r = old > 0.0f ? g_zoom / old : 1.0f;
    g_offsetX = mx - (mx - g_offsetX) * r;
    g_offsetY = my - (my - g_offsetY) * r;
}

void HandleEvent(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);

    if (e.type == SDL_QUIT) {
        running = false;
        return;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        g_windowExposed = true;
        return;
    }
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
        if (win) SDL_GetWindowSize(win, &g_winW, &g_winH);
        RecreatePageTexture(win, ren);
        return;
    }

    // A release always ends a pan and forgets the selection start, so neither outlives its button.
    if (e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.button == SDL_BUTTON_LEFT) g_isDragging = false;
        if (e.button.button == SDL_BUTTON_RIGHT) g_selectionStartSet = false;
    }

    const ImGuiIO& io = ImGui::GetIO();
    if (!io.WantCaptureMouse && e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT) {
        g_selectionStart = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        g_selectionStartSet = true;
    }
    if (io.WantCaptureMouse || io.WantCaptureKeyboard) return;

    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) g_isDragging = true;
            break;
        case SDL_MOUSEMOTION:
            if (g_isDragging) {
                g_offsetX += static_cast<float>(e.motion.xrel);
                g_offsetY += static_cast<float>(e.motion.yrel);
            }
            break;
        case SDL_MOUSEWHEEL: {
            // Horizontal scrolling and tiny touchpad steps carry no vertical amount: ignored.
            if (!(std::fabs(e.wheel.preciseY) >= 0.0001f)) break;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            WheelZoom(e.wheel.preciseY, static_cast<float>(mx), static_cast<float>(my));
            break;
        }
        // The modifiers of the press itself: by the time a busy frame drains its queue, the
        // keyboard's current state may already have the modifier keys released.
        case SDL_KEYDOWN: HandleKeyPress(e.key.keysym.sym, e.key.keysym.mod); break;
        default: break;
    }
}

bool ProcessEvents() {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 16)) return false;
    // The interface library keeps one state per key a frame: a key event ends the drain, so a
    // press and its release, or two presses of one key, never meet in one frame and get lost.
    do {
        HandleEvent(e);
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) break;
    } while (SDL_PollEvent(&e));
    return true;
}

void TrackRightDrag() {
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
        // A drag starts only from a press whose start point was recorded.
        if (!g_isRightDragging && !g_selectionStartSet) return;
        g_isRightDragging = true;
        g_selectionEnd = ImGui::GetIO().MousePos;
    } else if (g_isRightDragging && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        g_isRightDragging = false;
        ExecuteAreaSelection(g_selectionStart, ImGui::GetIO().MousePos);
    }
}

void HandleRightClickPick() {
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Right) || ImGui::IsMouseDragging(ImGuiMouseButton_Right)) return;
    // The release that ends a drag belongs to the area selection, and a click on the interface
    // belongs to the interface.
    if (g_isRightDragging || ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow)) return;

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    std::string characters;
    const std::string word = GetWordAtMouse(mouse.x, mouse.y, &characters);
    g_contextMenuWord.clear();
    if (word.empty()) {
        ImGui::OpenPopup("ViewContextMenu");
    } else if (SDL_GetModState() & KMOD_SHIFT) {
        g_contextMenuWord = word;
        ImGui::OpenPopup("ViewContextMenu");
    } else {
        DDI_dispatch(&ddi, word.c_str());
        CopyToClipboard(characters);
    }
}

void DrawSelectionRectangle() {
    if (!g_isRightDragging) return;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRect(g_selectionStart, g_selectionEnd, 0xFFFFFF00, 0.0f, 0, 1.5f);
    fg->AddRectFilled(g_selectionStart, g_selectionEnd, 0x1EFFFF00);
}
