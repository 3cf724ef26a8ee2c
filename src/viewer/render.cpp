// Rasterising the current page into the page texture when the view changed, and the overlays drawn
// over it: search hits and the short flash over text just picked or selected.
#include <algorithm>
#include <cstring>

#include "viewer.h"

PulseHighlight::PulseHighlight() : startTicks(0), durationMs(100.0f) {}
PulseHighlight::~PulseHighlight() = default;

PulseHighlight g_pulse;

namespace {

constexpr int kRenderFlags = FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE;
constexpr float kHitMarginPt = 1.5f;
constexpr float kPulseMarginUnits = 5.0f;

// Makes sure g_texture exists at the window's pixel size; false when it cannot be had.
bool TextureMatchesWindow(int pw, int ph) {
    auto matches = [pw, ph] {
        int tw = 0, th = 0;
        return g_texture && SDL_QueryTexture(g_texture, nullptr, nullptr, &tw, &th) == 0 && tw == pw && th == ph;
    };
    if (matches()) return true;
    RecreatePageTexture(win, ren);
    return matches();
}

// Without a current page the view is an empty white area, not the last raster of a closed document.
bool ClearTextureWhite(int pw, int ph) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < ph; ++y) std::memset(static_cast<unsigned char*>(pixels) + static_cast<size_t>(y) * pitch, 0xFF,
                                             static_cast<size_t>(pw) * 4);
    SDL_UnlockTexture(g_texture);
    return true;
}

// Draws the current page into a window-sized white bitmap and uploads it; false when it could not.
bool RasterisePage(int pw, int ph) {
    FPDF_BITMAP bitmap = FPDFBitmap_Create(pw, ph, 1);
    if (!bitmap) return false;
    FPDFBitmap_FillRect(bitmap, 0, 0, pw, ph, 0xFFFFFFFF);
    const PageRenderBox box = GetPageRenderBox();
    FPDF_RenderPageBitmap(bitmap, g_page, box.start_x, box.start_y, box.size_x, box.size_y, box.rotate, kRenderFlags);
    const void* buffer = FPDFBitmap_GetBuffer(bitmap);
    const int stride = FPDFBitmap_GetStride(bitmap);
    bool ok = buffer && stride >= pw * 4 && SDL_UpdateTexture(g_texture, nullptr, buffer, stride) == 0;
    FPDFBitmap_Destroy(bitmap);
    return ok;
}

}  // namespace

void HitOverlayQuad(const FS_RECTF& r, ImVec2 out[4]) {
    const float m = kHitMarginPt;
    out[0] = PDFToScreen(r.left - m, r.top + m);
    out[1] = PDFToScreen(r.right + m, r.top + m);
    out[2] = PDFToScreen(r.right + m, r.bottom - m);
    out[3] = PDFToScreen(r.left - m, r.bottom - m);
}

ImU32 HitOverlayColour(int index) {
    if (index == g_currentHitIdx) return g_highlightColour;
    return (g_highlightColour & 0x00FFFFFFu) | (0x4Bu << 24);
}

void RenderPDF(SDL_Renderer* /*renderer*/) {
    if (g_pdfNeedsRender && win) {
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(win, &pw, &ph);
        // A failed raster keeps the view dirty so the next frame tries again.
        if (pw > 0 && ph > 0 && TextureMatchesWindow(pw, ph) &&
            (g_page ? RasterisePage(pw, ph) : ClearTextureWhite(pw, ph)))
            g_pdfNeedsRender = false;
    }
    if (!g_page) return;

    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    for (size_t i = 0; i < g_hits.size(); ++i) {
        if (g_hits[i].page != g_currentPageIdx) continue;
        ImVec2 quad[4];
        HitOverlayQuad(g_hits[i].rect, quad);
        dl->AddConvexPolyFilled(quad, 4, HitOverlayColour(static_cast<int>(i)));
        if (static_cast<int>(i) == g_currentHitIdx) dl->AddPolyline(quad, 4, IM_COL32(255, 0, 0, 255), ImDrawFlags_Closed, 2.0f);
    }
}

void RenderPulseAt(uint64_t nowMs, ImDrawList* dl) {
    if (g_pulse.rects.empty() || g_pulse.startTicks == 0) return;
    const float elapsed = static_cast<float>(nowMs - g_pulse.startTicks);
    if (elapsed > g_pulse.durationMs) {
        g_pulse.rects.clear();
        return;
    }
    const float m = kPulseMarginUnits;
    for (const FS_RECTF& r : g_pulse.rects) {
        const ImVec2 p1 = PDFToScreen(r.left, r.top);
        const ImVec2 p2 = PDFToScreen(r.right, r.bottom);
        // Normalised corners: at a turned page (left, top) is no longer the top-left on screen.
        const ImVec2 lo(std::min(p1.x, p2.x) - m, std::min(p1.y, p2.y) - m);
        const ImVec2 hi(std::max(p1.x, p2.x) + m, std::max(p1.y, p2.y) + m);
        dl->AddRectFilled(lo, hi, g_highlightColour, 2.0f, ImDrawFlags_RoundCornersAll);
    }
}

void RenderPulse() { RenderPulseAt(SDL_GetTicks64(), ImGui::GetBackgroundDrawList()); }
