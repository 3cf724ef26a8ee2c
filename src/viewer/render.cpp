// Rasterising the current page into the page texture when the view changed, and the overlays drawn
// over it: search hits and the short flash over text just picked or selected.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "flog.h"
#include "viewer.h"

PulseHighlight::PulseHighlight() : startTicks(0), durationMs(100.0f) {}
PulseHighlight::~PulseHighlight() = default;

PulseHighlight g_pulse;
uint64_t g_frameDrawMs = 250;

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

// The page raster kept from frame to frame, for one box size and rotation of the current page, in
// box pixels (origin at the displayed page's top-left corner): the whole page while it is no larger
// than the window, else tiles of a fixed grid drawn as the window reaches them. Each piece is always drawn with the
// same clip (where it lies decides how the engine rounds edges that cross a clip), so what a pan
// shows does not depend on the way it came there, and a pan only moves pieces on the screen.
struct Tile {
    int64_t col = 0, row = 0;
    std::vector<unsigned char> pixels;  // B,G,R,A rows of tileW * 4 bytes
    uint64_t lastUse = 0;
    // While the engine's drawing of the tile is paused (it goes on in later frames), the bitmap over
    // the pixels that it draws into; null once the tile is drawn.
    FPDF_BITMAP drawing = nullptr;
};

// The view a texture was composed for: the texture shows the current view while this is unchanged.
struct RasterView {
    FPDF_DOCUMENT doc = nullptr;
    FPDF_PAGE page = nullptr;
    float zoom = 0, offsetX = 0, offsetY = 0;
    int rotation = 0;
    int winW = 0, winH = 0;      // window units
    int pixelW = 0, pixelH = 0;  // the window's pixels, the texture's size
    uint64_t texture = 0;        // PageTextureGeneration of the texture composed into

    // Numbers bit for bit, so that a zoom or offset that is no number does not read as a change in
    // every frame.
    bool operator==(const RasterView& o) const {
        auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        return doc == o.doc && page == o.page && same(zoom, o.zoom) && same(offsetX, o.offsetX) &&
               same(offsetY, o.offsetY) && rotation == o.rotation && winW == o.winW && winH == o.winH &&
               pixelW == o.pixelW && pixelH == o.pixelH && texture == o.texture;
    }
};

RasterView CurrentView() {
    RasterView view{g_doc, g_page, g_zoom, g_offsetX, g_offsetY, g_rotation, g_winW, g_winH};
    if (win) SDL_GetWindowSizeInPixels(win, &view.pixelW, &view.pixelH);
    view.texture = PageTextureGeneration();
    return view;
}

// What the texture shows; empty until the first compose and after the page handles closed (a later
// document may get the same handles back). The texture may show a page not yet drawn whole: its
// drawing goes on in the frames that follow.
std::optional<RasterView> composedFor;
bool composedWhole = false;
uint64_t composes = 0;

struct PageRaster {
    FPDF_PAGE page = nullptr;  // null: nothing kept
    int sizeX = 0, sizeY = 0, rotate = 0;
    int tileW = 0, tileH = 0;
    std::vector<Tile> tiles;
    // Buffers of dropped pieces, reused before allocating: tiles' and the one of a whole page.
    std::vector<std::vector<unsigned char>> spare;
    std::vector<unsigned char> wholePage;
    uint64_t clock = 0;
    // The page and the failure last logged for it, so that each is said once.
    FPDF_PAGE reportedPage = nullptr;
    std::string reported;
};
PageRaster raster;

// A page larger than the window is cut into square tiles of this size.
constexpr int kTilePx = 512;
constexpr size_t kTileBytes = size_t(kTilePx) * kTilePx * 4;
// Tiles kept beyond the visible ones, the least recently shown dropped first (1 MB each).
constexpr size_t kMaxTiles = 48;

// The pause the engine asks while it draws: whether the frame's drawing time is over.
struct FramePause {
    IFSDK_PAUSE pause{1, &FramePause::Over, nullptr};
    uint64_t deadline = 0;  // SDL ticks

    static FPDF_BOOL Over(IFSDK_PAUSE* self) {
        return SDL_GetTicks64() >= reinterpret_cast<FramePause*>(self)->deadline;
    }
};

struct Span {
    int64_t lo, hi;  // [lo, hi)
};

// The part of [0, size) that the window [0, windowSize) shows when the box starts at start.
Span Visible(int start, int size, int windowSize) {
    return {std::max<int64_t>(0, -int64_t(start)), std::min<int64_t>(size, int64_t(windowSize) - start)};
}

// Tile indices [lo, hi) that hold the box pixels of span.
Span Tiles(Span span, int tileSize) { return {span.lo / tileSize, (span.hi + tileSize - 1) / tileSize}; }

// A buffer of at least the given size, a spare one when there is one (the one of whole pages for a
// piece larger than a tile, so a tile never holds on to a whole page's memory). May throw.
std::vector<unsigned char> TakeBuffer(size_t bytes) {
    std::vector<unsigned char> buffer;
    if (bytes > kTileBytes) {
        buffer = std::move(raster.wholePage);
    } else if (!raster.spare.empty()) {
        buffer = std::move(raster.spare.back());
        raster.spare.pop_back();
    }
    buffer.resize(bytes);
    return buffer;
}

// Ends the tile's drawing, paused or finished: the tile keeps what was drawn so far.
void EndDrawing(Tile& tile) {
    if (!tile.drawing) return;
    FPDF_RenderPage_Close(raster.page);
    FPDFBitmap_Destroy(tile.drawing);
    tile.drawing = nullptr;
}

void Recycle(std::vector<unsigned char>&& buffer) {
    if (buffer.capacity() > kTileBytes)
        raster.wholePage = std::move(buffer);
    else if (raster.spare.size() < kMaxTiles)
        raster.spare.push_back(std::move(buffer));
}

// Keeps the most recently shown tiles; the buffers of the others wait for reuse.
void DropTiles(size_t keep) {
    std::sort(raster.tiles.begin(), raster.tiles.end(),
              [](const Tile& a, const Tile& b) { return a.lastUse > b.lastUse; });
    while (raster.tiles.size() > keep) {
        EndDrawing(raster.tiles.back());
        Recycle(std::move(raster.tiles.back().pixels));
        raster.tiles.pop_back();
    }
}

Tile* FindTile(int64_t col, int64_t row) {
    for (Tile& t : raster.tiles)
        if (t.col == col && t.row == row) return &t;
    return nullptr;
}

// Says once in the log why the current page is drawn only in part or not at all.
void ReportDrawFailure() {
    const std::string failure = PageDrawFailure(g_page, g_currentPageIdx);
    if (!failure.empty() && !(raster.reportedPage == g_page && raster.reported == failure)) {
        raster.reportedPage = g_page;
        raster.reported = failure;
        flog("%s:%d: %s\n", FLOG_HERE, failure.c_str());
    }
}

// Keeps the tile's bitmap while its drawing is paused, else lets it go.
void Drew(Tile& tile, FPDF_BITMAP bitmap, int status) {
    tile.drawing = bitmap;
    if (status == FPDF_RENDER_TOBECONTINUED) return;
    EndDrawing(tile);
    // A page stopped by its budget shows what was drawn; the log says so once.
    ReportDrawFailure();
}

// Starts drawing tile (col, row) of the current box into a spare or new buffer; null when it cannot.
// The drawing may pause (the tile's `drawing` is then set).
Tile* DrawTile(const PageRenderBox& box, int64_t col, int64_t row, FramePause& pause) {
    const int64_t x0 = col * raster.tileW, y0 = row * raster.tileH;
    const int w = int(std::min<int64_t>(raster.tileW, box.size_x - x0));
    const int h = int(std::min<int64_t>(raster.tileH, box.size_y - y0));
    Tile tile;
    tile.col = col;
    tile.row = row;
    try {
        tile.pixels = TakeBuffer(size_t(raster.tileW) * 4 * size_t(raster.tileH));
        raster.tiles.push_back(std::move(tile));
    } catch (...) {
        return nullptr;
    }
    Tile& kept = raster.tiles.back();
    FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, kept.pixels.data(), raster.tileW * 4);
    if (!bitmap) {
        Recycle(std::move(kept.pixels));
        raster.tiles.pop_back();
        return nullptr;
    }
    FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFF);
    Drew(kept, bitmap,
         FPDF_RenderPageBitmap_Start(bitmap, g_page, int(-x0), int(-y0), box.size_x, box.size_y, box.rotate,
                                     kRenderFlags, &pause.pause));
    return &kept;
}

// Goes on with the tile whose drawing paused; whether it is drawn now.
bool GoOn(Tile& tile, FramePause& pause) {
    Drew(tile, tile.drawing, FPDF_RenderPage_Continue(g_page, &pause.pause));
    return !tile.drawing;
}

// Makes the kept raster hold every piece the window shows of the page; false when one could not be
// drawn, or not yet in this frame.
bool CoverVisiblePage(const PageRenderBox& box, int pw, int ph) {
    // A page no larger than the window is drawn whole; a larger one only where the window reaches,
    // so a zoom step into it draws not much more than the window shows.
    const bool whole = int64_t(box.size_x) * box.size_y <= int64_t(pw) * ph;
    const int tileW = whole ? std::max(1, box.size_x) : kTilePx, tileH = whole ? std::max(1, box.size_y) : kTilePx;
    const bool sameRaster = raster.page == g_page && raster.sizeX == box.size_x && raster.sizeY == box.size_y &&
                            raster.rotate == box.rotate && raster.tileW == tileW && raster.tileH == tileH;
    if (!sameRaster) {
        DropTiles(0);
        raster.page = g_page;
        raster.sizeX = box.size_x;
        raster.sizeY = box.size_y;
        raster.rotate = box.rotate;
        raster.tileW = tileW;
        raster.tileH = tileH;
    }
    const Span vx = Visible(box.start_x, box.size_x, pw), vy = Visible(box.start_y, box.size_y, ph);
    if (vx.lo >= vx.hi || vy.lo >= vy.hi) return true;  // nothing of the page in the window
    const Span cols = Tiles(vx, raster.tileW), rows = Tiles(vy, raster.tileH);
    ++raster.clock;
    FramePause pause;
    pause.deadline = SDL_GetTicks64() + g_frameDrawMs;
    bool drew = false;  // every frame gets further, however short its time
    // The engine goes on with one drawing of a page at a time: a tile whose drawing paused goes on
    // first, or is given up when the window no longer shows it.
    for (size_t i = 0; i < raster.tiles.size(); ++i) {
        Tile& tile = raster.tiles[i];
        if (!tile.drawing) continue;
        if (tile.col >= cols.lo && tile.col < cols.hi && tile.row >= rows.lo && tile.row < rows.hi) {
            if (!GoOn(tile, pause)) return false;
            drew = true;
        } else {
            EndDrawing(tile);
            Recycle(std::move(tile.pixels));
            raster.tiles.erase(raster.tiles.begin() + std::ptrdiff_t(i));
        }
        break;
    }
    for (int64_t row = rows.lo; row < rows.hi; ++row)
        for (int64_t col = cols.lo; col < cols.hi; ++col) {
            Tile* tile = FindTile(col, row);
            if (!tile && drew && SDL_GetTicks64() >= pause.deadline) return false;
            if (!tile) {
                tile = DrawTile(box, col, row, pause);
                drew = true;
            }
            if (!tile) return false;
            tile->lastUse = raster.clock;
            if (tile->drawing) return false;
        }
    const size_t keep = std::max(size_t((cols.hi - cols.lo) * (rows.hi - rows.lo)), kMaxTiles);
    if (raster.tiles.size() > keep) DropTiles(keep);
    return true;
}

// Writes the window's view into g_texture: the kept pieces where they lie, white around the page
// (all white without a current page, rather than the last raster of a closed document).
bool ComposeTexture(const PageRenderBox& box, int pw, int ph) {
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_texture, nullptr, &locked, &pitch) != 0) return false;
    const bool shown = g_page && raster.page == g_page;
    const Span vx = Visible(box.start_x, box.size_x, pw), vy = Visible(box.start_y, box.size_y, ph);
    // Window columns [wx0, wx1) show the page.
    const int wx0 = int(std::clamp<int64_t>(vx.lo + box.start_x, 0, pw));
    const int wx1 = std::max(wx0, int(std::clamp<int64_t>(vx.hi + box.start_x, 0, pw)));
    for (int y = 0; y < ph; ++y) {
        unsigned char* out = static_cast<unsigned char*>(locked) + size_t(y) * size_t(pitch);
        const int64_t by = int64_t(y) - box.start_y;
        if (!shown || by < vy.lo || by >= vy.hi || wx0 >= wx1) {
            std::memset(out, 0xFF, size_t(pw) * 4);
            continue;
        }
        std::memset(out, 0xFF, size_t(wx0) * 4);
        const int64_t row = by / raster.tileH;
        const size_t rowOffset = size_t(by - row * raster.tileH) * size_t(raster.tileW) * 4;
        for (int64_t bx = vx.lo; bx < vx.hi;) {
            const int64_t col = bx / raster.tileW;
            const int64_t end = std::min<int64_t>(vx.hi, (col + 1) * raster.tileW);
            const Tile* tile = FindTile(col, row);
            unsigned char* dst = out + size_t(bx + box.start_x) * 4;
            if (tile)
                std::memcpy(dst, tile->pixels.data() + rowOffset + size_t(bx - col * raster.tileW) * 4,
                            size_t(end - bx) * 4);
            else
                std::memset(dst, 0xFF, size_t(end - bx) * 4);
            bx = end;
        }
        std::memset(out + size_t(wx1) * 4, 0xFF, size_t(pw - wx1) * 4);
    }
    SDL_UnlockTexture(g_texture);
    return true;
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

bool PageRasterStale() { return composedFor != CurrentView() || !composedWhole; }

uint64_t PageRasterComposes() { return composes; }

void RenderPDF(SDL_Renderer* /*renderer*/) {
    if (g_pdfNeedsRender && win) {
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(win, &pw, &ph);
        // The texture shows the page as far as it is drawn; until it is drawn whole the raster stays
        // stale, so the next frame goes on (or tries again after a failure).
        if (pw > 0 && ph > 0 && TextureMatchesWindow(pw, ph)) {
            const PageRenderBox box = GetPageRenderBox();
            const bool whole = !g_page || CoverVisiblePage(box, pw, ph);
            if (ComposeTexture(box, pw, ph)) {
                composedFor = CurrentView();
                composedWhole = whole;
                ++composes;
                if (whole) g_pdfNeedsRender = false;
            }
        }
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

void ForgetPageRaster() {
    DropTiles(0);
    raster.page = nullptr;
    raster.reportedPage = nullptr;
    composedFor.reset();
    composedWhole = false;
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
