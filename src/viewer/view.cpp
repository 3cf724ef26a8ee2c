// The view state (zoom, offsets, rotation, window size) and the one mapping between PDF page space
// and window units built on it; the fits, the zoom about the window centre and the window geometry.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "flog.h"
#include "viewer.h"

float g_zoom = 1.0f;
float g_offsetX = 0.0f, g_offsetY = 0.0f;
int g_rotation = 0;
int g_winW = 1280, g_winH = 720;
bool g_pdfNeedsRender = true;
SDL_Texture* g_texture = nullptr;

namespace {

// Truncation toward zero that stays defined for huge or non-finite values.
int TruncToInt(float v) {
    if (!std::isfinite(v)) return 0;
    constexpr float lo = static_cast<float>(std::numeric_limits<int>::min());
    constexpr float hi = 2147483520.0f;  // largest float below INT_MAX
    return static_cast<int>(std::clamp(v, lo, hi));
}

// A fit divides the window by the page size, so it takes only a finite one.
bool FittablePageSize(float& w, float& h) { return DisplayedPageSize(w, h) && std::isfinite(w) && std::isfinite(h); }

// The window extent left for the page after margins; at least one unit so a zoom stays positive.
float FreeExtent(int windowSize, int margins) { return static_cast<float>(std::max(1, windowSize - margins)); }

// Centres the displayed page in the window leaving margins/2 on the limiting axis.
void FitWithMargins(int margins) {
    float w, h;
    if (!FittablePageSize(w, h)) return;
    const float zx = FreeExtent(g_winW, margins) / w;
    const float zy = FreeExtent(g_winH, margins) / h;
    g_zoom = zy < zx ? zy : zx;
    g_offsetX = (static_cast<float>(g_winW) - w * g_zoom) / 2.0f;
    g_offsetY = (static_cast<float>(g_winH) - h * g_zoom) / 2.0f;
}

}  // namespace

bool DisplayedPageSize(float& w, float& h) {
    if (!g_page) return false;
    w = static_cast<float>(FPDF_GetPageWidth(g_page));
    h = static_cast<float>(FPDF_GetPageHeight(g_page));
    if (g_rotation % 2) std::swap(w, h);
    return w > 0.0f && h > 0.0f;
}

float WindowPixelScale() {
    if (!win || g_winW <= 0) return 0.0f;
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(win, &pw, &ph);
    return static_cast<float>(pw) / static_cast<float>(g_winW);
}

PageRenderBox PageRenderBoxFor(float widthPt, float heightPt, float pixelScale) {
    PageRenderBox box;
    const float s = pixelScale;
    box.start_x = TruncToInt(g_offsetX * s);
    box.start_y = TruncToInt(g_offsetY * s);
    box.rotate = ((g_rotation % 4) + 4) % 4;
    const float zs = g_zoom * s;
    if (box.rotate % 2) {
        box.size_x = TruncToInt(heightPt * zs);
        box.size_y = TruncToInt(widthPt * zs);
    } else {
        box.size_x = TruncToInt(widthPt * zs);
        box.size_y = TruncToInt(heightPt * zs);
    }
    return box;
}

PageRenderBox GetPageRenderBox() {
    if (!g_page || !win) return PageRenderBox{};
    return PageRenderBoxFor(static_cast<float>(FPDF_GetPageWidth(g_page)),
                            static_cast<float>(FPDF_GetPageHeight(g_page)), WindowPixelScale());
}

namespace {

// The current page's device box and the pixel scale it was built at; false without a current page
// or a window with pixels.
bool CurrentMapping(PageRenderBox& box, float& s) {
    s = WindowPixelScale();
    if (!g_page || s <= 0.0f) return false;
    box = PageRenderBoxFor(static_cast<float>(FPDF_GetPageWidth(g_page)),
                           static_cast<float>(FPDF_GetPageHeight(g_page)), s);
    return true;
}

}  // namespace

ImVec2 PDFToScreen(float x, float y) {
    PageRenderBox box;
    float s = 0.0f;
    if (!CurrentMapping(box, s)) return ImVec2(0, 0);
    int dx = 0, dy = 0;
    FPDF_PageToDevice(g_page, box.start_x, box.start_y, box.size_x, box.size_y, box.rotate, x, y, &dx, &dy);
    return ImVec2(static_cast<float>(dx) / s, static_cast<float>(dy) / s);
}

ImVec2 ScreenToPDF(float x, float y) {
    PageRenderBox box;
    float s = 0.0f;
    if (!CurrentMapping(box, s)) return ImVec2(0, 0);
    double px = 0, py = 0;
    FPDF_DeviceToPage(g_page, box.start_x, box.start_y, box.size_x, box.size_y, box.rotate, TruncToInt(x * s),
                      TruncToInt(y * s), &px, &py);
    return ImVec2(static_cast<float>(px), static_cast<float>(py));
}

// Both single-axis fits use the displayed size, so at a quarter turn they fill the right axis.
void FitToWidth() {
    float w, h;
    if (!FittablePageSize(w, h)) return;
    g_zoom = FreeExtent(g_winW, 40) / w;
    g_offsetX = 20.0f;
}

void FitToHeight() {
    float w, h;
    if (!FittablePageSize(w, h)) return;
    g_zoom = FreeExtent(g_winH, 40) / h;
    g_offsetY = 20.0f;
}

void FitToPage() { FitWithMargins(60); }

void UpdateLayout() {
    if (!g_page) return;
    FitWithMargins(7);
    flog("%s:%d: Layout Updated. Base Zoom: %.4f, Padding: %.1fpt\n", FLOG_HERE, g_zoom, 3.5);
}

void ResetViewDefaults() {
    g_rotation = 0;
    FitToPage();
}

void ApplyZoom(float factor) {
    const float old = g_zoom;
    const float limited = std::clamp(old * factor, 0.1f, 10.0f);
    // A key never zooms against its direction: a zoom-in at 30 (which the wheel allows) or a zoom-out
    // at 0.05 (which a fit may set) leaves the zoom as it is rather than jump to the far side of a limit.
    const bool reversed = (factor > 1.0f && limited < old) || (factor < 1.0f && limited > old);
    g_zoom = reversed ? old : limited;
    const float cx = static_cast<float>(g_winW) / 2.0f;
    const float cy = static_cast<float>(g_winH) / 2.0f;
    const float r = old > 0.0f ? g_zoom / old : 1.0f;
    g_offsetX = cx - (cx - g_offsetX) * r;
    g_offsetY = cy - (cy - g_offsetY) * r;
}

namespace {

// X11 carries window coordinates as signed 16-bit numbers: a larger one wraps, and a size that wraps
// to 0 ends the connection with an X error.
constexpr int kMaxWindowCoordinate = SHRT_MAX;
constexpr int kMinWindowCoordinate = SHRT_MIN;

// A requested window size limited to what the window system and the renderer can hold: the page
// texture has the window's pixel size, and a texture past the renderer's largest cannot be made.
void ClampWindowSize(int& w, int& h, SDL_Window* window, SDL_Renderer* renderer) {
    int maxW = kMaxWindowCoordinate, maxH = kMaxWindowCoordinate;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0 && info.max_texture_width > 0 && info.max_texture_height > 0) {
        int ww = 0, wh = 0, pw = 0, ph = 0;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GetWindowSizeInPixels(window, &pw, &ph);
        const int scaleX = ww > 0 && pw > ww ? (pw + ww - 1) / ww : 1;
        const int scaleY = wh > 0 && ph > wh ? (ph + wh - 1) / wh : 1;
        maxW = std::min(maxW, info.max_texture_width / scaleX);
        maxH = std::min(maxH, info.max_texture_height / scaleY);
    }
    const int clampedW = std::clamp(w, 1, std::max(1, maxW));
    const int clampedH = std::clamp(h, 1, std::max(1, maxH));
    if (clampedW != w || clampedH != h)
        flog("%s:%d: window size %d x %d clamped to %d x %d, what the renderer and the window system can hold\n",
             FLOG_HERE, w, h, clampedW, clampedH);
    w = clampedW;
    h = clampedH;
}

}  // namespace

void MoveProgramWindow(int x, int y, SDL_Window* window) {
    if (!window) return;
    const int cx = std::clamp(x, kMinWindowCoordinate, kMaxWindowCoordinate);
    const int cy = std::clamp(y, kMinWindowCoordinate, kMaxWindowCoordinate);
    if (cx != x || cy != y)
        flog("%s:%d: window position %d, %d clamped to %d, %d, what the window system can hold\n", FLOG_HERE, x, y,
             cx, cy);
    SDL_SetWindowPosition(window, cx, cy);
}

namespace {

// Raised with every page texture made: a new one holds nothing yet, whatever its address.
uint64_t textureGeneration = 0;

}  // namespace

uint64_t PageTextureGeneration() { return textureGeneration; }

void RecreatePageTexture(SDL_Window* window, SDL_Renderer* renderer) {
    if (!window || !renderer) return;
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    if (pw <= 0 || ph <= 0) return;  // keep the old texture rather than none
    if (g_texture) SDL_DestroyTexture(g_texture);
    g_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    ++textureGeneration;
    if (!g_texture) flog("%s:%d: cannot create the page texture: %s\n", FLOG_HERE, SDL_GetError());
}

void ResizeProgramWindow(int w, int h, SDL_Window* window, SDL_Renderer* renderer) {
    // A size that could not be read (0) or is not positive asks for nothing.
    if (!window || !renderer || w <= 0 || h <= 0) return;
    ClampWindowSize(w, h, window, renderer);
    SDL_SetWindowSize(window, w, h);
    SDL_GetWindowSize(window, &g_winW, &g_winH);
    RecreatePageTexture(window, renderer);
}
