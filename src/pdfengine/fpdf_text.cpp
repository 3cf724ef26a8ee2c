// Text pages: characters with boxes taken from MuPDF's structured text, ranges, hit tests and the
// search, which runs over the layer's own character array so that results are character indices.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "engine_internal.h"

namespace {

using Char = fpdf_textpage_t::Char;

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

unsigned int Fold(unsigned int c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;  // most text: no call into MuPDF's tables
    return c > 0x10FFFF ? c : unsigned(fz_tolower(int(c)));
}

// Box of a character in the layer's page space. `toPage` only flips y and shifts, so the box of the
// quad can be flipped and shifted instead of its four corners: the same numbers, as adding a constant
// keeps the order of floats. A quad with a non-finite corner takes the general way.
fz_rect CharBox(const fz_quad& q, fz_matrix toPage) {
    const float xs[4] = {q.ul.x, q.ur.x, q.ll.x, q.lr.x}, ys[4] = {q.ul.y, q.ur.y, q.ll.y, q.lr.y};
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return fz_rect_from_quad(fz_transform_quad(q, toPage));
    const auto [minX, maxX] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
    const auto [minY, maxY] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
    return {minX + toPage.e, -maxY + toPage.f, maxX + toPage.e, -minY + toPage.f};
}

// Characters the copy makes: those of every non-empty line, and a CR LF before each line but the first.
size_t CountChars(const fz_stext_page* st) {
    size_t count = 0;
    for (const fz_stext_block* block = st->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* ln = block->u.t.first_line; ln; ln = ln->next) {
            if (!ln->first_char) continue;
            if (count) count += 2;
            for (const fz_stext_char* ch = ln->first_char; ch; ch = ch->next) ++count;
        }
    }
    return count;
}

// Copies MuPDF's lines into the character array; a CR LF pair with empty boxes (zero width at the
// end of the previous character) goes before every line after the first.
void CopyChars(const fz_stext_page* st, fz_matrix toPage, std::vector<Char>& chars) {
    chars.reserve(CountChars(st));
    int line = 0;
    for (const fz_stext_block* block = st->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* ln = block->u.t.first_line; ln; ln = ln->next) {
            if (!ln->first_char) continue;
            if (!chars.empty()) {
                const Char& prev = chars.back();
                const Char brk{0, 0, prev.right, prev.right, prev.bottom, prev.top, line, true};
                chars.push_back(brk);
                chars.back().unicode = chars.back().folded = '\r';
                chars.push_back(brk);
                chars.back().unicode = chars.back().folded = '\n';
                ++line;
            }
            for (const fz_stext_char* ch = ln->first_char; ch; ch = ch->next) {
                const fz_rect box = CharBox(ch->quad, toPage);
                const unsigned int unicode = ch->c >= 0 && ch->c <= 0x10FFFF ? unsigned(ch->c) : 0xFFFDu;
                chars.push_back({unicode, Fold(unicode), Finite(box.x0), Finite(box.x1), Finite(box.y0), Finite(box.y1),
                                 line, false});
            }
        }
    }
}

bool ValidIndex(const fpdf_textpage_t* text, int index) {
    return text && index >= 0 && size_t(index) < text->chars.size();
}

// Blanks and line breaks: a blank in a query matches any run of them.
bool IsBlank(unsigned int c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0; }

bool IsWordChar(unsigned int c) {
    if (c >= 0x80) return !IsBlank(c);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length in characters of the match of the query at `at`, or 0 when it does not match there.
size_t MatchAt(const fpdf_schhandle_t& search, size_t at) {
    const std::vector<Char>& chars = search.text->chars;
    size_t t = at;
    for (unsigned int q : search.query) {
        if (t >= chars.size()) return 0;
        if (q == 0x20) {
            if (!IsBlank(chars[t].unicode)) return 0;
            while (t < chars.size() && IsBlank(chars[t].unicode)) ++t;
        } else {
            if ((search.matchCase ? chars[t].unicode : chars[t].folded) != q) return 0;
            ++t;
        }
    }
    if (search.wholeWord) {
        if (at > 0 && IsWordChar(chars[at - 1].unicode) && IsWordChar(chars[at].unicode)) return 0;
        if (t < chars.size() && IsWordChar(chars[t].unicode) && IsWordChar(chars[t - 1].unicode)) return 0;
    }
    return t - at;
}

}  // namespace

using pdfengine::Context;

extern "C" {

FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
    fz_context* ctx = Context();
    if (!ctx || !page || !(page->page || page->source) || page->textFailure != FPDF_PAGEWORK_DONE) return nullptr;
    fz_stext_page* st = nullptr;
    fz_display_list* list = nullptr;
    fz_device* listDevice = nullptr;
    fz_device* textDevice = nullptr;
    int caught = FZ_ERROR_NONE;
    fz_var(st);
    fz_var(list);
    fz_var(listDevice);
    fz_var(textDevice);
    fz_var(caught);
    fz_stext_options options{};
    // Keeps U+00A0 and other spacing as written instead of turning it into plain blanks.
    options.flags = FZ_STEXT_PRESERVE_WHITESPACE;
    pdfengine::PageWork work;
    pdfengine::BeginWork(work, pdfengine::WorkKind::Read);
    fz_try(ctx) {
        fz_page* source = pdfengine::EnginePage(ctx, page);
        const fz_rect bounds = fz_bound_page(ctx, source);
        st = fz_new_stext_page(ctx, bounds);
        textDevice = fz_new_stext_device(ctx, st, &options);
        if (!page->hasAnnots && !page->list && pdfengine::ListCacheHasRoom()) {
            // Text comes from the page's contents alone; without annotations that is also the drawing
            // the viewer shows. One interpretation then gives the text and, while the list cache has
            // room, the display list of the first raster. (Text taken from a finished list would lose
            // what the list leaves out, such as text clipped away.)
            list = fz_new_display_list(ctx, bounds);
            listDevice = fz_new_list_device(ctx, list);
            pdfengine::RunPage(ctx, source, false, work, listDevice, textDevice);
        } else {
            pdfengine::RunPage(ctx, source, true, work, textDevice, nullptr);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, textDevice);
        fz_drop_device(ctx, listDevice);
    }
    fz_catch(ctx) { caught = fz_caught(ctx); }
    const int failure = pdfengine::EndWork(work, caught, page);
    // A page stopped by its budget keeps the drawing recorded so far, to be shown as far as it got;
    // its text, cut short at some arbitrary point, counts as unreadable.
    if (list && caught == FZ_ERROR_NONE) {
        page->list = list;
        page->listWithAnnots = false;
        page->listFailure = failure;
    } else {
        fz_drop_display_list(ctx, list);
    }
    if (page->page || page->list) pdfengine::RememberResidentPage(ctx, page);
    FPDF_TEXTPAGE text = nullptr;
    if (failure == FPDF_PAGEWORK_DONE) {
        text = new (std::nothrow) fpdf_textpage_t;
        try {
            if (text) CopyChars(st, pdfengine::MuPdfToPage(page->bounds), text->chars);
        } catch (...) {
            delete text;
            text = nullptr;
        }
    }
    fz_drop_stext_page(ctx, st);
    if (!text) page->textFailure = failure == FPDF_PAGEWORK_DONE ? FPDF_PAGEWORK_MEMORY : failure;
    return text;
}

int FPDFText_GetPageFailure(FPDF_PAGE page) { return page ? page->textFailure : FPDF_PAGEWORK_DONE; }

void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) { delete text_page; }

int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
    if (!text_page) return -1;
    return int(std::min<size_t>(text_page->chars.size(), size_t(std::numeric_limits<int>::max())));
}

unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index) {
    return ValidIndex(text_page, index) ? text_page->chars[size_t(index)].unicode : 0;
}

FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom,
                              double* top) {
    if (!ValidIndex(text_page, index) || !left || !right || !bottom || !top) return 0;
    const Char& c = text_page->chars[size_t(index)];
    *left = c.left;
    *right = c.right;
    *bottom = c.bottom;
    *top = c.top;
    return 1;
}

int FPDFText_GetCharIndexAtPos(FPDF_TEXTPAGE text_page, double x, double y, double xTolerance, double yTolerance) {
    if (!text_page) return -3;
    // A character whose box holds the point wins; otherwise the nearest one whose box, grown by half
    // the tolerance on each side, holds it.
    const double halfX = std::isfinite(xTolerance) ? std::max(0.0, xTolerance) / 2 : 0;
    const double halfY = std::isfinite(yTolerance) ? std::max(0.0, yTolerance) / 2 : 0;
    int nearest = -1;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < text_page->chars.size(); ++i) {
        const Char& c = text_page->chars[i];
        if (c.generated) continue;
        if (x >= c.left && x <= c.right && y >= c.bottom && y <= c.top) return int(i);
        if (x < c.left - halfX || x > c.right + halfX || y < c.bottom - halfY || y > c.top + halfY) continue;
        const double dx = std::min(std::fabs(x - c.left), std::fabs(x - c.right));
        const double dy = std::min(std::fabs(y - c.bottom), std::fabs(y - c.top));
        if (dx + dy < nearestDistance) {
            nearestDistance = dx + dy;
            nearest = int(i);
        }
    }
    return nearest;
}

int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result) {
    if (!ValidIndex(text_page, start_index) || !result || count < 0) return 0;
    const size_t n = std::min(size_t(count), text_page->chars.size() - size_t(start_index));
    for (size_t i = 0; i < n; ++i) {
        // One code unit per character keeps the caller's count + 1 buffer sufficient.
        const unsigned int c = text_page->chars[size_t(start_index) + i].unicode;
        result[i] = static_cast<unsigned short>(c <= 0xFFFF ? c : 0xFFFD);
    }
    result[n] = 0;
    return int(n + 1);
}

int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count) {
    if (!text_page) return 0;
    text_page->rects.clear();
    if (!ValidIndex(text_page, start_index) || count == 0 || count < -1) return 0;
    const size_t first = size_t(start_index);
    const size_t end = count == -1 ? text_page->chars.size() : std::min(text_page->chars.size(), first + size_t(count));
    int line = -1;
    try {
        for (size_t i = first; i < end; ++i) {
            const Char& c = text_page->chars[i];
            if (c.generated) continue;
            if (text_page->rects.empty() || c.line != line) {
                text_page->rects.push_back({c.left, c.top, c.right, c.bottom});
                line = c.line;
                continue;
            }
            auto& r = text_page->rects.back();
            r.left = std::min<double>(r.left, c.left);
            r.right = std::max<double>(r.right, c.right);
            r.bottom = std::min<double>(r.bottom, c.bottom);
            r.top = std::max<double>(r.top, c.top);
        }
    } catch (...) {
        text_page->rects.clear();
    }
    return int(text_page->rects.size());
}

FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top, double* right,
                           double* bottom) {
    if (!text_page || rect_index < 0 || size_t(rect_index) >= text_page->rects.size() || !left || !top || !right ||
        !bottom)
        return 0;
    const auto& r = text_page->rects[size_t(rect_index)];
    *left = r.left;
    *top = r.top;
    *right = r.right;
    *bottom = r.bottom;
    return 1;
}

FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags,
                                  int start_index) {
    if (!text_page || !findwhat) return nullptr;
    FPDF_SCHHANDLE search = new (std::nothrow) fpdf_schhandle_t;
    if (!search) return nullptr;
    search->text = text_page;
    search->matchCase = (flags & FPDF_MATCHCASE) != 0;
    search->wholeWord = (flags & FPDF_MATCHWHOLEWORD) != 0;
    search->next = std::max(start_index, 0);
    try {
        // A run of blanks becomes one blank that matches any run in the text.
        pdfengine::ForEachCodePoint(findwhat, [search](unsigned int c) {
            if (IsBlank(c)) {
                if (search->query.empty() || search->query.back() != 0x20) search->query.push_back(0x20);
            } else {
                search->query.push_back(search->matchCase ? c : Fold(c));
            }
        });
    } catch (...) {
        delete search;
        return nullptr;
    }
    return search;
}

FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle) {
    if (!handle || handle->query.empty()) return 0;
    const size_t n = handle->text->chars.size();
    for (size_t at = size_t(handle->next); at < n; ++at) {
        const size_t length = MatchAt(*handle, at);
        if (length == 0) continue;
        handle->resultIndex = int(at);
        handle->resultCount = int(length);
        // The next search resumes after this occurrence: occurrences never overlap.
        handle->next = int(at + length);
        return 1;
    }
    handle->next = int(n);
    return 0;
}

int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle) { return handle ? handle->resultIndex : 0; }

int FPDFText_GetSchCount(FPDF_SCHHANDLE handle) { return handle ? handle->resultCount : 0; }

void FPDFText_FindClose(FPDF_SCHHANDLE handle) { delete handle; }

}  // extern "C"
