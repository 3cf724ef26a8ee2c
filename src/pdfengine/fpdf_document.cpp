// Library set-up, documents, pages, the page-to-device mapping, bitmaps and rendering on MuPDF.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine_internal.h"

namespace {

fz_context* g_ctx = nullptr;
FPDF_DWORD g_lastLoadError = 0;  // FPDF_ERR_SUCCESS

// Pages holding MuPDF's page or a display list, the most recently used last. Only the last few keep
// them: paging through a long document does not keep the drawing of every page in memory, and MuPDF
// searches its list of open pages at every page load, so a document whose pages all stayed open
// would open in quadratic time.
constexpr size_t kMaxResidentPages = 16;
std::vector<fpdf_page_t*> g_residentPages;

// fz_load_page, mended for MuPDF 1.21: with the page tree mapped, it finds a page's object through
// pdf_load_object, a reference that pdf_load_page keeps again and never gives back, whether the load
// succeeds or fails part way (a page whose /Parent chain loops). That reference is dropped for a page
// loaded afresh or a failed load (an open page is handed out again without the lookup), or the page's
// dictionary outlives its document. May throw (MuPDF).
fz_page* LoadPage(fz_context* ctx, fz_document* doc, int index) {
    pdf_document* pdf = pdf_document_from_fz_document(ctx, doc);
    if (!pdf || !pdf->fwd_page_map || index < 0 || index >= pdf->map_page_count || pdf->fwd_page_map[index] <= 0)
        return fz_load_page(ctx, doc, index);
    pdf_obj* pageObj = pdf_load_object(ctx, pdf, pdf->fwd_page_map[index]);
    const int refsBefore = pdf_obj_refs(ctx, pageObj);
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) { page = fz_load_page(ctx, doc, index); }
    fz_always(ctx) {
        // A fresh page holds one reference of its own; anything beyond that is the lookup's.
        const bool fresh = page && page->refs == 1;
        if (pdf_obj_refs(ctx, pageObj) > refsBefore + (fresh ? 1 : 0)) pdf_drop_obj(ctx, pageObj);
        pdf_drop_obj(ctx, pageObj);
    }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return page;
}

void ForgetResidentPage(fpdf_page_t* page) {
    g_residentPages.erase(std::remove(g_residentPages.begin(), g_residentPages.end(), page), g_residentPages.end());
}

// MuPDF would print its warnings and errors to stderr; the program keeps the console to itself.
void Silent(void*, const char*) {}

// What a walk of the page tree found.
struct PageTree {
    int leaves = 0;
    // Every node a dictionary reached once, typed as MuPDF reads it, no deeper than kMaxTreeDepth,
    // and as many leaves as the root's /Count: MuPDF's page map (built recursively) then holds
    // exactly these leaves in this order.
    bool regular = true;
};

constexpr int kMaxTreeDepth = 64;

// Leaves of the page tree, counted up to `limit`: a file's /Count may claim far more pages than it
// holds, and callers keep one slot per page. Each node is visited once, so cycles and shared
// subtrees cannot make the walk endless; MuPDF's own objects hold the work lists (node, depth).
PageTree WalkPageTree(fz_context* ctx, pdf_document* doc, int limit) {
    pdf_obj* pending = nullptr;
    pdf_obj* visited = nullptr;  // marked nodes, unmarked again at the end
    PageTree tree;
    fz_var(pending);
    fz_var(visited);
    fz_var(tree);
    fz_try(ctx) {
        pending = pdf_new_array(ctx, doc, 16);
        visited = pdf_new_array(ctx, doc, 16);
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        if (pdf_is_dict(ctx, root)) {
            pdf_array_push(ctx, pending, root);
            pdf_array_push_int(ctx, pending, 0);
        }
        while (tree.leaves < limit && pdf_array_len(ctx, pending) > 0) {
            const int last = pdf_array_len(ctx, pending) - 2;
            pdf_obj* node = pdf_keep_obj(ctx, pdf_array_get(ctx, pending, last));
            const int depth = pdf_array_get_int(ctx, pending, last + 1);
            pdf_array_delete(ctx, pending, last + 1);
            pdf_array_delete(ctx, pending, last);
            const bool fresh = pdf_is_dict(ctx, node) && !pdf_mark_obj(ctx, node);
            if (fresh) pdf_array_push(ctx, visited, node);
            pdf_drop_obj(ctx, node);
            if (!fresh) {
                tree.regular = false;
                continue;
            }
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
            const bool inner = pdf_is_array(ctx, kids);
            const bool innerForMuPdf = type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                                            : kids && !pdf_dict_get(ctx, node, PDF_NAME(MediaBox));
            if (inner != innerForMuPdf || depth > kMaxTreeDepth) tree.regular = false;
            if (!inner) {
                ++tree.leaves;
                continue;
            }
            for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) {
                pdf_obj* kid = pdf_array_get(ctx, kids, i);
                // A kid may be the dictionary itself rather than a reference to it. MuPDF's page map
                // and its page lookup find pages by object number, so such a kid becomes an object of
                // its own, in memory only.
                if (pdf_is_dict(ctx, kid) && !pdf_is_indirect(ctx, kid)) {
                    pdf_array_put_drop(ctx, kids, i, pdf_add_object(ctx, doc, kid));
                    kid = pdf_array_get(ctx, kids, i);
                }
                pdf_array_push(ctx, pending, kid);
                pdf_array_push_int(ctx, pending, depth + 1);
            }
        }
        if (pdf_array_len(ctx, pending) > 0 || tree.leaves != pdf_count_pages(ctx, doc)) tree.regular = false;
    }
    fz_always(ctx) {
        for (int i = 0; i < pdf_array_len(ctx, visited); ++i) pdf_unmark_obj(ctx, pdf_array_get(ctx, visited, i));
        pdf_drop_obj(ctx, visited);
        pdf_drop_obj(ctx, pending);
    }
    fz_catch(ctx) { tree.regular = false; }
    return tree;
}

int RoundToInt(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

}  // namespace

namespace pdfengine {

fz_context* Context() {
    if (!g_ctx) {
        const fz_alloc_context alloc = pdfengine::CeilingAllocator();
        g_ctx = fz_new_context(&alloc, nullptr, pdfengine::CacheBytes());
        if (g_ctx) {
            fz_set_warning_callback(g_ctx, Silent, nullptr);
            fz_set_error_callback(g_ctx, Silent, nullptr);
        }
    }
    return g_ctx;
}

FPDF_DOCUMENT WrapDocument(fz_context* ctx, pdf_document* doc) {
    FPDF_DOCUMENT handle = doc ? new (std::nothrow) fpdf_document_t : nullptr;
    if (!handle) {
        pdf_drop_document(ctx, doc);
        return nullptr;
    }
    handle->doc = doc;
    return handle;
}

fz_matrix MuPdfToPage(fz_rect bounds) { return fz_make_matrix(1, 0, 0, -1, -bounds.x0, bounds.y1); }

bool DeviceMatrix(const fpdf_page_t* page, int startX, int startY, int sizeX, int sizeY, int rotate, Affine* out) {
    const double w = page->width, h = page->height;
    if (!(w > 0) || !(h > 0)) return false;
    const double left = startX, top = startY;
    const double right = left + double(sizeX), bottom = top + double(sizeY);
    double x0, y0, x1, y1, x2, y2;  // images of (0,0), (w,0), (0,h)
    switch (((rotate % 4) + 4) % 4) {
        case 0: x0 = left, y0 = bottom, x1 = right, y1 = bottom, x2 = left, y2 = top; break;
        case 1: x0 = left, y0 = top, x1 = left, y1 = bottom, x2 = right, y2 = top; break;
        case 2: x0 = right, y0 = top, x1 = left, y1 = top, x2 = right, y2 = bottom; break;
        default: x0 = right, y0 = bottom, x1 = right, y1 = top, x2 = left, y2 = bottom; break;
    }
    *out = {(x1 - x0) / w, (y1 - y0) / w, (x2 - x0) / h, (y2 - y0) / h, x0, y0};
    return true;
}

fz_page* EnginePage(fz_context* ctx, fpdf_page_t* page) {
    if (!page->page) {
        if (!page->source) fz_throw(ctx, FZ_ERROR_GENERIC, "page cannot be read");
        page->page = LoadPage(ctx, page->source, page->index);
    }
    return page->page;
}

namespace {

// Lets go of what MuPDF holds for a page that can load it again.
void Release(fz_context* ctx, fpdf_page_t* page) {
    fz_drop_display_list(ctx, page->list);
    page->list = nullptr;
    page->listFailure = FPDF_PAGEWORK_DONE;
    if (page->source) {
        fz_drop_page(ctx, page->page);
        page->page = nullptr;
    }
}

}  // namespace

void RememberResidentPage(fz_context* ctx, fpdf_page_t* page) {
    ForgetResidentPage(page);
    try {
        g_residentPages.push_back(page);
    } catch (...) {
        Release(ctx, page);
        return;
    }
    if (g_residentPages.size() > kMaxResidentPages) {
        fpdf_page_t* oldest = g_residentPages.front();
        g_residentPages.erase(g_residentPages.begin());
        Release(ctx, oldest);
    }
}

bool ListCacheHasRoom() {
    return size_t(std::count_if(g_residentPages.begin(), g_residentPages.end(),
                                [](const fpdf_page_t* p) { return p->list != nullptr; })) < kMaxResidentPages;
}

}  // namespace pdfengine

using pdfengine::Context;

extern "C" {

void FPDF_InitLibrary(void) { Context(); }

void FPDF_DestroyLibrary(void) {
    g_residentPages.clear();
    pdfengine::StopWatcher();
    if (g_ctx) fz_drop_context(g_ctx);
    g_ctx = nullptr;
}

FPDF_DWORD FPDF_GetLastError(void) { return g_lastLoadError; }

FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password) {
    fz_context* ctx = Context();
    g_lastLoadError = FPDF_ERR_FILE;
    // Only regular files: a device such as /dev/zero would be read without end, a FIFO would block.
    struct stat info;
    if (!ctx || !file_path || ::stat(file_path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    if (::access(file_path, R_OK) != 0) return nullptr;
    pdf_document* doc = nullptr;
    bool usable = false;
    bool locked = false;
    bool pageTree = false;
    int pages = 0;
    fz_var(doc);
    fz_var(usable);
    fz_var(locked);
    fz_var(pageTree);
    fz_var(pages);
    fz_try(ctx) {
        // The PDF opener, not the generic one: anything that is not a PDF is refused.
        doc = pdf_open_document(ctx, file_path);
        locked = pdf_needs_password(ctx, doc) && !(password && pdf_authenticate_password(ctx, doc, password) != 0);
        usable = !locked;
        if (usable) {
            const PageTree tree = WalkPageTree(ctx, doc, std::max(0, pdf_count_pages(ctx, doc)));
            pages = tree.leaves;
            // A map of the page tree makes each page lookup constant time; without it a wide node
            // is searched from its first kid at every load, and a flat tree opens in quadratic time.
            if (tree.regular && pages > 0) {
                fz_try(ctx) {
                    pdf_load_page_tree(ctx, doc);
                    pageTree = true;
                }
                fz_catch(ctx) {}  // pages are then found by walking the tree
            }
        }
    }
    fz_catch(ctx) { usable = false; }
    if (!usable) {
        g_lastLoadError = locked ? FPDF_ERR_PASSWORD : FPDF_ERR_FORMAT;
        pdf_drop_document(ctx, doc);
        return nullptr;
    }
    g_lastLoadError = FPDF_ERR_SUCCESS;
    FPDF_DOCUMENT handle = pdfengine::WrapDocument(ctx, doc);
    if (handle) {
        handle->pageCount = pages;
        handle->pageTreeLoaded = pageTree;
    }
    return handle;
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    fz_context* ctx = Context();
    if (!document || !ctx) return;
    for (auto& font : document->fonts) pdf_drop_obj(ctx, font->dict);
    if (document->pageTreeLoaded) {
        fz_try(ctx) { pdf_drop_page_tree(ctx, document->doc); }
        fz_catch(ctx) {}
    }
    pdf_drop_document(ctx, document->doc);
    delete document;
    // MuPDF's cache keeps what it decoded from a document after the document is gone, until other
    // items push it out: with a cache sized for large scans, that would hold a closed scan's images.
    fz_empty_store(ctx);
}

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    fz_context* ctx = Context();
    if (!document || !ctx) return 0;
    if (document->pageCount >= 0) return document->pageCount;
    int count = 0;
    fz_var(count);
    fz_try(ctx) { count = pdf_count_pages(ctx, document->doc); }
    fz_catch(ctx) { count = 0; }
    return std::max(count, 0);
}

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    fz_context* ctx = Context();
    if (!document || !ctx || page_index < 0 || page_index >= FPDF_GetPageCount(document)) return nullptr;
    fz_page* page = nullptr;
    fz_rect bounds = fz_empty_rect;
    bool hasAnnots = true;
    fz_var(page);
    fz_var(hasAnnots);
    fz_try(ctx) {
        page = LoadPage(ctx, &document->doc->super, page_index);
        bounds = fz_bound_page(ctx, page);
        pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
        hasAnnots = !pdfPage || pdf_first_annot(ctx, pdfPage) || pdf_first_widget(ctx, pdfPage);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, page);
        page = nullptr;
    }
    if (!page) return nullptr;
    FPDF_PAGE handle = new (std::nothrow) fpdf_page_t;
    if (!handle) {
        fz_drop_page(ctx, page);
        return nullptr;
    }
    handle->page = page;
    handle->source = fz_keep_document(ctx, &document->doc->super);
    handle->index = page_index;
    handle->bounds = bounds;
    handle->hasAnnots = hasAnnots;
    handle->width = std::max(0.0f, bounds.x1 - bounds.x0);
    handle->height = std::max(0.0f, bounds.y1 - bounds.y0);
    pdfengine::RememberResidentPage(ctx, handle);
    return handle;
}

void FPDF_ClosePage(FPDF_PAGE page) {
    fz_context* ctx = Context();
    if (!page || !ctx) return;
    FPDF_RenderPage_Close(page);
    ForgetResidentPage(page);
    fz_drop_display_list(ctx, page->list);
    fz_drop_page(ctx, page->page);
    fz_drop_document(ctx, page->source);
    page->objects.clear();
    pdf_drop_obj(ctx, page->pageObj);
    pdf_drop_document(ctx, page->doc);
    delete page;
}

double FPDF_GetPageWidth(FPDF_PAGE page) { return page ? page->width : 0; }

double FPDF_GetPageHeight(FPDF_PAGE page) { return page ? page->height : 0; }

FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, double page_x,
                            double page_y, int* device_x, int* device_y) {
    pdfengine::Affine m;
    if (!page || !device_x || !device_y ||
        !pdfengine::DeviceMatrix(page, start_x, start_y, size_x, size_y, rotate, &m))
        return 0;
    *device_x = RoundToInt(m.a * page_x + m.c * page_y + m.e);
    *device_y = RoundToInt(m.b * page_x + m.d * page_y + m.f);
    return 1;
}

FPDF_BOOL FPDF_DeviceToPage(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int device_x,
                            int device_y, double* page_x, double* page_y) {
    pdfengine::Affine m;
    if (!page || !page_x || !page_y || !pdfengine::DeviceMatrix(page, start_x, start_y, size_x, size_y, rotate, &m))
        return 0;
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0 || !std::isfinite(det)) return 0;
    const double dx = device_x - m.e, dy = device_y - m.f;
    *page_x = (m.d * dx - m.c * dy) / det;
    *page_y = (m.a * dy - m.b * dx) / det;
    return 1;
}

FPDF_BITMAP FPDFBitmap_Create(int width, int height, int) {
    // Bounded so that the stride and the buffer size stay well inside int and memory.
    constexpr int64_t kMaxBytes = int64_t(1) << 30;
    if (width <= 0 || height <= 0 || int64_t(width) * 4 > INT_MAX || int64_t(width) * 4 * height > kMaxBytes)
        return nullptr;
    FPDF_BITMAP bitmap = new (std::nothrow) fpdf_bitmap_t;
    if (!bitmap) return nullptr;
    try {
        bitmap->pixels.assign(size_t(width) * 4 * size_t(height), 0);
    } catch (...) {
        delete bitmap;
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = width * 4;
    bitmap->data = bitmap->pixels.data();
    return bitmap;
}

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    if (format != FPDFBitmap_BGRA || !first_scan) return FPDFBitmap_Create(width, height, 1);
    if (width <= 0 || height <= 0 || int64_t(width) * 4 > stride) return nullptr;
    FPDF_BITMAP bitmap = new (std::nothrow) fpdf_bitmap_t;
    if (!bitmap) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->data = static_cast<unsigned char*>(first_scan);
    return bitmap;
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
    if (!bitmap) return 0;
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(left) + width, bitmap->width);
    const int64_t y1 = std::min<int64_t>(int64_t(top) + height, bitmap->height);
    const unsigned char bgra[4] = {static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8),
                                   static_cast<unsigned char>(color >> 16), static_cast<unsigned char>(color >> 24)};
    if (x0 >= x1 || y0 >= y1) return 1;
    // One row pixel by pixel, the others copied from it: a window-sized fill before every raster.
    unsigned char* first = bitmap->data + y0 * bitmap->stride + x0 * 4;
    for (int64_t x = x0; x < x1; ++x) std::copy(bgra, bgra + 4, first + (x - x0) * 4);
    for (int64_t y = y0 + 1; y < y1; ++y)
        std::memcpy(bitmap->data + y * bitmap->stride + x0 * 4, first, size_t(x1 - x0) * 4);
    return 1;
}

void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->data : nullptr; }

int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

}  // extern "C"
