// Drawing pages into bitmaps: the display list kept per page, and drawings done at once or over
// several calls that pause when the caller asks and go on where they stopped.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "engine_internal.h"

namespace {

// The page's display list for drawing, recorded under the reading budget when missing: contents
// only, or with annotations and widgets too. Reused for the other kind when the page has neither.
// Null when it cannot be recorded, with the reason in the page's drawFailure.
fz_display_list* PageList(fz_context* ctx, fpdf_page_t* page, bool withAnnots) {
    if (page->list && (page->listWithAnnots == withAnnots || !page->hasAnnots)) return page->list;
    fz_drop_display_list(ctx, page->list);
    page->list = nullptr;
    fz_display_list* list = nullptr;
    fz_device* listDevice = nullptr;
    int caught = FZ_ERROR_NONE;
    fz_var(list);
    fz_var(listDevice);
    fz_var(caught);
    pdfengine::PageWork work;
    pdfengine::BeginWork(work, pdfengine::WorkKind::Read);
    fz_try(ctx) {
        fz_page* source = pdfengine::EnginePage(ctx, page);
        list = fz_new_display_list(ctx, fz_bound_page(ctx, source));
        listDevice = fz_new_list_device(ctx, list);
        pdfengine::RunPage(ctx, source, withAnnots, work, listDevice, nullptr);
    }
    fz_always(ctx) { fz_drop_device(ctx, listDevice); }
    fz_catch(ctx) { caught = fz_caught(ctx); }
    const int failure = pdfengine::EndWork(work, caught, page);
    // A list stopped by the budget holds the page as far as it got and is drawn so.
    if (caught != FZ_ERROR_NONE) {
        fz_drop_display_list(ctx, list);
        page->drawFailure = failure;
        return nullptr;
    }
    page->list = list;
    page->listWithAnnots = withAnnots;
    page->listFailure = failure;
    return list;
}

// The gate of one call of a drawing. Operations that draw are counted in the order the list hands
// them on (the same in every call over the same list, box and clip): those drawn by earlier calls are
// skipped, and once the caller asks to pause, the rest are left for the next call. Everything else
// is always handed on, so that clips, masks and groups open and close as in a drawing done at once
// and what was drawn shows through them. The contents of soft masks and tile cells are no drawing
// of their own: they are drawn whole in every call.
struct Resume {
    pdfengine::PageWork* work;
    IFSDK_PAUSE* pause;  // may be null: never pauses
    long skip;           // drawn by earlier calls
    long seen = 0;       // operations that draw met in this call
    long drawn = 0;      // of which drawn in this call
    long pausedAt = -1;  // the first one left for the next call
    int hidden = 0;      // depth of soft-mask definitions and tile cells
};

bool AdmitResumed(void* gate, pdfengine::DeviceCall call, long) {
    Resume& r = *static_cast<Resume*>(gate);
    using pdfengine::DeviceCall;
    if (call == DeviceCall::BeginMask || call == DeviceCall::BeginTile) ++r.hidden;
    if ((call == DeviceCall::EndMask || call == DeviceCall::EndTile) && r.hidden > 0) --r.hidden;
    if (call != DeviceCall::Paint || r.hidden > 0) return true;
    const long index = r.seen++;
    if (index < r.skip || r.pausedAt >= 0) return false;
    if (pdfengine::StopRequested(*r.work)) {
        r.work->cutShort = true;
        return false;
    }
    // At least one operation a call, so that every call gets further.
    if (r.drawn > 0 && r.pause && r.pause->NeedToPauseNow && r.pause->NeedToPauseNow(r.pause)) {
        r.pausedAt = index;
        return false;
    }
    ++r.drawn;
    return true;
}

// A page drawn in tiles has each tile decode the part of an image it shows, which for most codings
// means decoding the image from its top down to that part: zoomed into a large scan, every tile took
// seconds. An image whose whole decoded size at the scale drawn takes at most a quarter of MuPDF's
// cache is decoded whole once instead, and the cache hands it to every tile and frame that shows part
// of it; one larger (a scan near its full resolution) is decoded a part at a time as before.
void DecodeWhole(void*, fz_context* ctx, fz_image* image, fz_matrix ctm) {
    // The scale MuPDF's drawing picks: halved while the image stays larger than it is drawn.
    const fz_matrix drawn = fz_gridfit_matrix(0, ctm);
    const float w = std::sqrt(drawn.a * drawn.a + drawn.b * drawn.b);
    const float h = std::sqrt(drawn.c * drawn.c + drawn.d * drawn.d);
    int halvings = 0;
    while (halvings < 6 && (image->w >> (halvings + 1)) >= w + 2 && (image->h >> (halvings + 1)) >= h + 2) ++halvings;
    const size_t bytes = size_t(image->w >> halvings) * size_t(image->h >> halvings) * std::max<size_t>(image->n, 1);
    // Only with room to spare: this decoding is no part of the page, and must not fail it.
    if (bytes > pdfengine::CacheBytes() / 4 || bytes > pdfengine::MemoryRoom() / 4) return;
    fz_matrix kept = drawn;
    fz_pixmap* decoded = nullptr;
    fz_var(decoded);
    // Should it fail, the drawing decodes what it needs itself and says why it could not.
    fz_try(ctx) { decoded = fz_get_pixmap_from_image(ctx, image, nullptr, &kept, nullptr, nullptr); }
    fz_always(ctx) { fz_drop_pixmap(ctx, decoded); }
    fz_catch(ctx) {}
}

// Draws on with the page's drawing until it ends or the pause asks to pause; FPDF_RENDER_*.
int DrawOn(fz_context* ctx, fpdf_page_t* page, IFSDK_PAUSE* pause) {
    pdfengine::Drawing& drawing = *page->drawing;
    fpdf_bitmap_t* bitmap = drawing.bitmap;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_device* gate = nullptr;
    int caught = FZ_ERROR_NONE;
    fz_var(pixmap);
    fz_var(device);
    fz_var(gate);
    fz_var(caught);
    pdfengine::PageWork work;
    Resume resume{&work, pause, drawing.painted};
    pdfengine::BeginWork(work, pdfengine::WorkKind::Draw, drawing.cpuMs);
    fz_try(ctx) {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), bitmap->width, bitmap->height, nullptr, 1,
                                         bitmap->stride, bitmap->data);
        pixmap->x = drawing.bitmapX;
        pixmap->y = drawing.bitmapY;
        device = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &drawing.clip);
        gate = pdfengine::NewGateDevice(ctx, device, nullptr, AdmitResumed, &resume, DecodeWhole);
        fz_run_display_list(ctx, drawing.list, gate, drawing.ctm, fz_rect_from_irect(drawing.clip), &work.cookie);
        fz_close_device(ctx, gate);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, gate);
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) { caught = fz_caught(ctx); }
    // Made to stop after its last node was drawn, the run reached its end all the same.
    if (size_t(work.cookie.progress) >= work.cookie.progress_max) work.cookie.abort = 0;
    drawing.cpuMs += pdfengine::WorkCpuMs(work);
    const int failure = pdfengine::EndWork(work, caught, page);
    if (page->page || page->list) pdfengine::RememberResidentPage(ctx, page);
    if (failure != FPDF_PAGEWORK_DONE) {
        page->drawFailure = failure;
        return FPDF_RENDER_FAILED;
    }
    page->drawFailure = FPDF_PAGEWORK_DONE;
    if (resume.pausedAt >= 0) {
        drawing.painted = resume.pausedAt;
        return FPDF_RENDER_TOBECONTINUED;
    }
    // Drawn whole; the list itself may hold the page only in part.
    page->drawFailure = page->listFailure;
    return FPDF_RENDER_DONE;
}

}  // namespace

using pdfengine::Context;

extern "C" {

int FPDF_RenderPageBitmap_Start(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                int size_y, int rotate, int flags, IFSDK_PAUSE* pause) {
    fz_context* ctx = Context();
    FPDF_RenderPage_Close(page);
    pdfengine::Affine toDevice;
    // The page is always mapped into a box at the device origin and the bitmap placed at -start
    // instead: the same box size then gives the same pixels wherever the box lies, so a raster
    // moved by whole pixels equals one drawn at the new place.
    if (!ctx || !bitmap || !page || !(page->page || page->source) ||
        !pdfengine::DeviceMatrix(page, 0, 0, size_x, size_y, rotate, &toDevice))
        return FPDF_RENDER_FAILED;
    // Only the part of the box that lies on the bitmap is drawn (box coordinates).
    const int64_t bitmapX = -int64_t(start_x), bitmapY = -int64_t(start_y);
    const int64_t bx0 = std::min<int64_t>(0, size_x), bx1 = std::max<int64_t>(0, size_x);
    const int64_t by0 = std::min<int64_t>(0, size_y), by1 = std::max<int64_t>(0, size_y);
    const int64_t x0 = std::max(bx0, bitmapX), x1 = std::min(bx1, bitmapX + bitmap->width);
    const int64_t y0 = std::max(by0, bitmapY), y1 = std::min(by1, bitmapY + bitmap->height);
    // The bitmap's far edge must stay an int in box coordinates.
    if (x0 >= x1 || y0 >= y1 || bitmapX + bitmap->width > INT_MAX || bitmapY + bitmap->height > INT_MAX)
        return FPDF_RENDER_DONE;

    // A display list kept per page makes every later raster of the page about twice as fast.
    fz_display_list* list = PageList(ctx, page, (flags & FPDF_ANNOT) != 0);
    if (!list) return FPDF_RENDER_FAILED;
    page->drawing.reset(new (std::nothrow) pdfengine::Drawing);
    if (!page->drawing) {
        page->drawFailure = FPDF_PAGEWORK_MEMORY;
        return FPDF_RENDER_FAILED;
    }
    pdfengine::Drawing& drawing = *page->drawing;
    drawing.bitmap = bitmap;
    drawing.list = fz_keep_display_list(ctx, list);
    drawing.ctm = fz_concat(pdfengine::MuPdfToPage(page->bounds),
                            fz_make_matrix(float(toDevice.a), float(toDevice.b), float(toDevice.c), float(toDevice.d),
                                           float(toDevice.e), float(toDevice.f)));
    drawing.clip = {int(x0), int(y0), int(x1), int(y1)};
    drawing.bitmapX = int(bitmapX);
    drawing.bitmapY = int(bitmapY);
    return DrawOn(ctx, page, pause);
}

int FPDF_RenderPage_Continue(FPDF_PAGE page, IFSDK_PAUSE* pause) {
    fz_context* ctx = Context();
    if (!ctx || !page || !page->drawing) return FPDF_RENDER_FAILED;
    return DrawOn(ctx, page, pause);
}

void FPDF_RenderPage_Close(FPDF_PAGE page) {
    fz_context* ctx = Context();
    if (!ctx || !page || !page->drawing) return;
    fz_drop_display_list(ctx, page->drawing->list);
    page->drawing.reset();
}

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags) {
    FPDF_RenderPageBitmap_Start(bitmap, page, start_x, start_y, size_x, size_y, rotate, flags, nullptr);
    FPDF_RenderPage_Close(page);
}

int FPDF_GetRenderFailure(FPDF_PAGE page) { return page ? page->drawFailure : FPDF_PAGEWORK_DONE; }

}  // extern "C"
