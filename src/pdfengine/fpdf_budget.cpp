// What one page's work may cost: a budget of drawing operations and time for each text load and
// drawing, kept by a device that counts what the page draws and a watcher that stops a run at its
// deadline, and a ceiling on the memory MuPDF holds at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Budgets far above what real pages need (the densest real schematics measured need under a fortieth
// of each), so that only pages built to exhaust the viewer reach them. Text and drawing operations
// are counted alike: a path, an image or a clip is one, a text one per glyph. The time of a drawing
// is what the window waits for.
constexpr long kDefaultOperations = 2'000'000;
constexpr long kDefaultTextMilliseconds = 3000;
constexpr long kDefaultDrawMilliseconds = 600;
long g_maxOperations = kDefaultOperations;
long g_textMilliseconds = kDefaultTextMilliseconds;
long g_drawMilliseconds = kDefaultDrawMilliseconds;

// MuPDF's allocations: bytes held now, the ceiling past which an allocation is refused, and the
// refusals so far (a page whose work met one fails). While a page works, the limit in force is
// lower: what was held at its start plus the page's own share, so that one page cannot take all.
constexpr size_t kDefaultCeiling = size_t(1) << 30;
constexpr size_t kDefaultPageBytes = size_t(256) << 20;
size_t g_heldBytes = 0;
size_t g_ceilingBytes = kDefaultCeiling;
size_t g_pageBytes = kDefaultPageBytes;
size_t g_limitBytes = kDefaultCeiling;
size_t g_peakBytes = 0;
unsigned long g_refusals = 0;
// The page work in progress: a refusal stops it, as its budget would, rather than failing operation
// after operation.
pdfengine::PageWork* g_working = nullptr;

// Each block starts with its size, in a header that keeps the block's alignment.
constexpr size_t kHeader = 16;

// Whether `more` bytes may be taken now; counts a refusal when not.
bool Admit(size_t more) {
    if (g_heldBytes <= g_limitBytes && more <= g_limitBytes - g_heldBytes && more <= SIZE_MAX - kHeader) return true;
    ++g_refusals;
    if (g_working) __atomic_store_n(&g_working->cookie.abort, 1, __ATOMIC_RELAXED);
    return false;
}

void Took(size_t bytes) {
    g_heldBytes += bytes;
    g_peakBytes = std::max(g_peakBytes, g_heldBytes);
}

void* CeilingMalloc(void*, size_t size) {
    if (!Admit(size)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) {
        ++g_refusals;
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    Took(size);
    return block + kHeader;
}

void CeilingFree(void*, void* p) {
    if (!p) return;
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    g_heldBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* CeilingRealloc(void* user, void* p, size_t size) {
    if (!p) return CeilingMalloc(user, size);
    if (size == 0) {
        CeilingFree(user, p);
        return nullptr;
    }
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    const size_t old = *reinterpret_cast<size_t*>(block);
    if (size > old && !Admit(size - old)) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) {
        ++g_refusals;
        return nullptr;
    }
    *reinterpret_cast<size_t*>(grown) = size;
    g_heldBytes -= old;
    Took(size);
    return grown + kHeader;
}

// The watcher: a thread that raises the abort of the run being watched when its deadline passes.
// MuPDF checks the abort at every operator, also inside forms, and between the nodes of a display
// list; work that never reaches a device (a stream of state changes) is bounded by it alone.
struct Watcher {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    pdfengine::PageWork* watched = nullptr;
    Clock::time_point deadline;
    bool quit = false;

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            if (!watched) {
                wake.wait(lock);
            } else if (wake.wait_until(lock, deadline) == std::cv_status::timeout && watched &&
                       Clock::now() >= deadline) {
                // MuPDF reads the flag without synchronisation; the store itself is atomic.
                __atomic_store_n(&watched->cookie.abort, 1, __ATOMIC_RELAXED);
                watched = nullptr;
            }
        }
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
        quit = false;
    }
    ~Watcher() { Stop(); }
};
Watcher g_watcher;

// Starts watching work; without a watcher thread (none could be started) only the operations count.
void Watch(pdfengine::PageWork& work, long milliseconds) {
    std::lock_guard<std::mutex> lock(g_watcher.mutex);
    if (!g_watcher.thread.joinable()) {
        try {
            g_watcher.thread = std::thread([] { g_watcher.Run(); });
        } catch (...) {
            return;
        }
    }
    g_watcher.watched = &work;
    g_watcher.deadline = work.start + std::chrono::milliseconds(milliseconds);
    g_watcher.wake.notify_one();
}

void Unwatch() {
    std::lock_guard<std::mutex> lock(g_watcher.mutex);
    g_watcher.watched = nullptr;
}

// A device that hands every call on to one device or two and counts the work against the budget;
// when it is spent, the cookie's abort stops the run that feeds the device.
struct BudgetDevice {
    fz_device super;
    fz_device* a;
    fz_device* b;  // may be null
    pdfengine::PageWork* work;
};

BudgetDevice* Budget(fz_device* dev) { return reinterpret_cast<BudgetDevice*>(dev); }

// Counts operations for a call and hands it on to each device.
template <class Call>
void Forward(fz_device* dev, long operations, Call call) {
    BudgetDevice* budget = Budget(dev);
    pdfengine::PageWork& work = *budget->work;
    work.operations += operations;
    if (work.operations > work.maxOperations) __atomic_store_n(&work.cookie.abort, 1, __ATOMIC_RELAXED);
    call(budget->a);
    if (budget->b) call(budget->b);
}

long Glyphs(const fz_text* text) {
    long glyphs = 0;
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) glyphs += span->len;
    return std::max(glyphs, 1L);
}

void BudgetClose(fz_context* ctx, fz_device* dev) {
    Forward(dev, 0, [&](fz_device* d) { fz_close_device(ctx, d); });
}
void BudgetFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                    fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_fill_path(ctx, d, path, evenOdd, ctm, cs, color, alpha, params); });
}
void BudgetStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_stroke_path(ctx, d, path, stroke, ctm, cs, color, alpha, params); });
}
void BudgetClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm,
                    fz_rect scissor) {
    Forward(dev, 1, [&](fz_device* d) { fz_clip_path(ctx, d, path, evenOdd, ctm, scissor); });
}
void BudgetClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    Forward(dev, 1, [&](fz_device* d) { fz_clip_stroke_path(ctx, d, path, stroke, ctm, scissor); });
}
// A text is one node of a display list, and a drawing can only stop between nodes: a text of more
// glyphs than any real one (a page's text object may hold millions) is handed on in pieces of this
// many, so that the budget can stop its drawing part way.
constexpr int kGlyphsPerPiece = 100000;

// Calls draw with the text, or with pieces of it in order when it is longer than kGlyphsPerPiece.
// May throw (MuPDF).
template <class Draw>
void InPieces(fz_context* ctx, const fz_text* text, Draw draw) {
    if (Glyphs(text) <= kGlyphsPerPiece) {
        draw(text);
        return;
    }
    fz_text* piece = nullptr;
    fz_var(piece);
    fz_try(ctx) {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            for (int i = 0; i < span->len; ++i) {
                if (!piece) piece = fz_new_text(ctx);
                const fz_text_item& item = span->items[i];
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                fz_show_glyph(ctx, piece, span->font, trm, item.gid, item.ucs, int(span->wmode), int(span->bidi_level),
                              fz_bidi_direction(span->markup_dir), fz_text_language(span->language));
                if (Glyphs(piece) >= kGlyphsPerPiece) {
                    draw(piece);
                    fz_drop_text(ctx, piece);
                    piece = nullptr;
                }
            }
        }
        if (piece) draw(piece);
    }
    fz_always(ctx) { fz_drop_text(ctx, piece); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void BudgetFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                    const float* color, float alpha, fz_color_params params) {
    InPieces(ctx, text, [&](const fz_text* piece) {
        Forward(dev, Glyphs(piece),
                [&](fz_device* d) { fz_fill_text(ctx, d, piece, ctm, cs, color, alpha, params); });
    });
}
void BudgetStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    InPieces(ctx, text, [&](const fz_text* piece) {
        Forward(dev, Glyphs(piece),
                [&](fz_device* d) { fz_stroke_text(ctx, d, piece, stroke, ctm, cs, color, alpha, params); });
    });
}
void BudgetClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    Forward(dev, Glyphs(text), [&](fz_device* d) { fz_clip_text(ctx, d, text, ctm, scissor); });
}
void BudgetClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                          fz_matrix ctm, fz_rect scissor) {
    Forward(dev, Glyphs(text), [&](fz_device* d) { fz_clip_stroke_text(ctx, d, text, stroke, ctm, scissor); });
}
void BudgetIgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    Forward(dev, Glyphs(text), [&](fz_device* d) { fz_ignore_text(ctx, d, text, ctm); });
}
void BudgetFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                     fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_fill_shade(ctx, d, shade, ctm, alpha, params); });
}
void BudgetFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                     fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_fill_image(ctx, d, image, ctm, alpha, params); });
}
void BudgetFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                         const float* color, float alpha, fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_fill_image_mask(ctx, d, image, ctm, cs, color, alpha, params); });
}
void BudgetClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    Forward(dev, 1, [&](fz_device* d) { fz_clip_image_mask(ctx, d, image, ctm, scissor); });
}
void BudgetPopClip(fz_context* ctx, fz_device* dev) {
    Forward(dev, 1, [&](fz_device* d) { fz_pop_clip(ctx, d); });
}
void BudgetBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                     const float* bc, fz_color_params params) {
    Forward(dev, 1, [&](fz_device* d) { fz_begin_mask(ctx, d, area, luminosity, cs, bc, params); });
}
void BudgetEndMask(fz_context* ctx, fz_device* dev) {
    Forward(dev, 1, [&](fz_device* d) { fz_end_mask(ctx, d); });
}
void BudgetBeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                      int blendmode, float alpha) {
    Forward(dev, 1, [&](fz_device* d) { fz_begin_group(ctx, d, area, cs, isolated, knockout, blendmode, alpha); });
}
void BudgetEndGroup(fz_context* ctx, fz_device* dev) {
    Forward(dev, 1, [&](fz_device* d) { fz_end_group(ctx, d); });
}
// Non-zero would let the interpreter skip a tile's contents, which only a device holding the tile
// already may ask for: neither the list nor the text device does, so both always get the contents.
int BudgetBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep,
                    fz_matrix ctm, int id) {
    int cached = 1;
    Forward(dev, 1, [&](fz_device* d) {
        cached = fz_begin_tile_id(ctx, d, area, view, xstep, ystep, ctm, id) && cached;
    });
    return cached;
}
void BudgetEndTile(fz_context* ctx, fz_device* dev) {
    Forward(dev, 1, [&](fz_device* d) { fz_end_tile(ctx, d); });
}
void BudgetRenderFlags(fz_context* ctx, fz_device* dev, int set, int clear) {
    Forward(dev, 0, [&](fz_device* d) { fz_render_flags(ctx, d, set, clear); });
}
void BudgetDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    Forward(dev, 0, [&](fz_device* d) { fz_set_default_colorspaces(ctx, d, cs); });
}
void BudgetBeginLayer(fz_context* ctx, fz_device* dev, const char* name) {
    Forward(dev, 1, [&](fz_device* d) { fz_begin_layer(ctx, d, name); });
}
void BudgetEndLayer(fz_context* ctx, fz_device* dev) {
    Forward(dev, 1, [&](fz_device* d) { fz_end_layer(ctx, d); });
}

// The devices stay the caller's; the interpreter takes its hints from `a`. May throw (MuPDF).
fz_device* NewBudgetDevice(fz_context* ctx, pdfengine::PageWork& work, fz_device* a, fz_device* b) {
    BudgetDevice* budget = fz_new_derived_device(ctx, BudgetDevice);
    budget->a = a;
    budget->b = b;
    budget->work = &work;
    fz_device* dev = &budget->super;
    dev->hints = a->hints;
    dev->close_device = BudgetClose;
    dev->fill_path = BudgetFillPath;
    dev->stroke_path = BudgetStrokePath;
    dev->clip_path = BudgetClipPath;
    dev->clip_stroke_path = BudgetClipStrokePath;
    dev->fill_text = BudgetFillText;
    dev->stroke_text = BudgetStrokeText;
    dev->clip_text = BudgetClipText;
    dev->clip_stroke_text = BudgetClipStrokeText;
    dev->ignore_text = BudgetIgnoreText;
    dev->fill_shade = BudgetFillShade;
    dev->fill_image = BudgetFillImage;
    dev->fill_image_mask = BudgetFillImageMask;
    dev->clip_image_mask = BudgetClipImageMask;
    dev->pop_clip = BudgetPopClip;
    dev->begin_mask = BudgetBeginMask;
    dev->end_mask = BudgetEndMask;
    dev->begin_group = BudgetBeginGroup;
    dev->end_group = BudgetEndGroup;
    dev->begin_tile = BudgetBeginTile;
    dev->end_tile = BudgetEndTile;
    dev->render_flags = BudgetRenderFlags;
    dev->set_default_colorspaces = BudgetDefaultColorspaces;
    dev->begin_layer = BudgetBeginLayer;
    dev->end_layer = BudgetEndLayer;
    return dev;
}

}  // namespace

namespace pdfengine {

fz_alloc_context CeilingAllocator() { return {nullptr, CeilingMalloc, CeilingRealloc, CeilingFree}; }

void StopWatcher() { g_watcher.Stop(); }

void RunPage(fz_context* ctx, fz_page* page, bool withAnnots, PageWork& work, fz_device* a, fz_device* b) {
    fz_device* budget = NewBudgetDevice(ctx, work, a, b);
    fz_try(ctx) {
        if (withAnnots)
            fz_run_page(ctx, page, budget, fz_identity, &work.cookie);
        else
            fz_run_page_contents(ctx, page, budget, fz_identity, &work.cookie);
        fz_close_device(ctx, budget);
    }
    fz_always(ctx) { fz_drop_device(ctx, budget); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void BeginWork(PageWork& work, WorkKind kind) {
    work.maxOperations = g_maxOperations;
    work.refusalsAtStart = g_refusals;
    work.bytesAtStart = g_heldBytes;
    g_peakBytes = g_heldBytes;
    g_limitBytes = g_heldBytes < g_ceilingBytes ? g_heldBytes + std::min(g_pageBytes, g_ceilingBytes - g_heldBytes)
                                                : g_ceilingBytes;
    work.start = Clock::now();
    g_working = &work;
    Watch(work, kind == WorkKind::Text   ? g_textMilliseconds
                : kind == WorkKind::List ? g_drawMilliseconds / 2
                                         : g_drawMilliseconds);
}

int EndWork(PageWork& work, int caught, fpdf_page_t* page) {
    Unwatch();
    g_working = nullptr;
    g_limitBytes = g_ceilingBytes;
    page->workBytes = g_peakBytes - work.bytesAtStart;
    page->workOperations = work.operations;
    page->workMilliseconds =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - work.start).count());
    // A refused allocation fails the page even where MuPDF went on past it.
    if (g_refusals != work.refusalsAtStart || caught == FZ_ERROR_MEMORY) return FPDF_PAGEWORK_MEMORY;
    if (caught == FZ_ERROR_ABORT || work.cookie.abort) return FPDF_PAGEWORK_BUDGET;
    if (caught != FZ_ERROR_NONE) return FPDF_PAGEWORK_DAMAGED;
    return FPDF_PAGEWORK_DONE;
}

}  // namespace pdfengine

extern "C" {

void FPDF_SetPageLimits(long operations, long text_milliseconds, long draw_milliseconds, size_t page_bytes,
                        size_t memory_bytes) {
    g_maxOperations = operations > 0 ? operations : kDefaultOperations;
    g_textMilliseconds = text_milliseconds > 0 ? text_milliseconds : kDefaultTextMilliseconds;
    g_drawMilliseconds = draw_milliseconds > 0 ? draw_milliseconds : kDefaultDrawMilliseconds;
    g_pageBytes = page_bytes > 0 ? page_bytes : kDefaultPageBytes;
    g_ceilingBytes = memory_bytes > 0 ? memory_bytes : kDefaultCeiling;
    g_limitBytes = g_ceilingBytes;
}

void FPDF_GetPageWork(FPDF_PAGE page, long* operations, long* milliseconds, size_t* bytes) {
    if (operations) *operations = page ? page->workOperations : 0;
    if (milliseconds) *milliseconds = page ? page->workMilliseconds : 0;
    if (bytes) *bytes = page ? page->workBytes : 0;
}

}  // extern "C"
