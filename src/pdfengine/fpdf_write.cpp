// Building documents: new pages, path and text objects written as content streams in the fonts of
// fpdf_font.cpp, transparency through ExtGState, and saving through a write callback.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "engine_internal.h"

namespace {

using Object = fpdf_pageobject_t;

constexpr unsigned long kSaveBlockBytes = 64 * 1024;

// The largest integer a PDF reader must hold (PDF 1.7, Annex C); reals reach the float range.
constexpr double kLargestPdfInteger = 2147483647.0;

// Numbers go into content streams independently of the locale, in plain notation (PDF has no
// exponents), and never as nan or inf. A whole number beyond the integer range is written with a
// decimal point, as a real: without one a reader takes it for an integer it cannot hold. A number
// nearer zero than the smallest normal float is 0, which readers take it for anyway.
void AppendNumber(std::string& out, double value) {
    char buffer[64];
    float v = std::isfinite(value) && std::fabs(value) <= FLT_MAX ? float(value) : 0.0f;
    if (std::fabs(v) < FLT_MIN) v = 0;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        out += '0';
        return;
    }
    out.append(buffer, result.ptr);
    // Floats this large are whole numbers, so their digits hold no point yet.
    if (std::fabs(double(v)) > kLargestPdfInteger) out += ".0";
}

void AppendNumbers(std::string& out, std::initializer_list<double> values, const char* op) {
    for (double v : values) {
        AppendNumber(out, v);
        out += ' ';
    }
    out += op;
    out += '\n';
}

void AppendColour(std::string& out, const unsigned char rgba[4], const char* op) {
    AppendNumbers(out, {rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0}, op);
}

bool IsFinite(const FS_MATRIX& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
}

// Names of the resources a page's content refers to, collected while its content is written.
struct Resources {
    std::map<int, std::string> fonts;                   // object number -> name
    std::map<std::pair<int, int>, std::string> states;  // fill alpha, stroke alpha -> name

    const std::string& FontName(int number) {
        auto it = fonts.find(number);
        if (it == fonts.end()) it = fonts.emplace(number, "F" + std::to_string(fonts.size() + 1)).first;
        return it->second;
    }
    const std::string& StateName(int fillAlpha, int strokeAlpha) {
        auto it = states.find({fillAlpha, strokeAlpha});
        if (it == states.end())
            it = states.emplace(std::make_pair(fillAlpha, strokeAlpha), "GS" + std::to_string(states.size() + 1)).first;
        return it->second;
    }
};

void AppendAlpha(std::string& out, Resources& resources, int fillAlpha, int strokeAlpha) {
    if (fillAlpha == 255 && strokeAlpha == 255) return;
    out += '/';
    out += resources.StateName(fillAlpha, strokeAlpha);
    out += " gs\n";
}

void AppendPath(std::string& out, Resources& resources, const Object& path) {
    const bool fill = path.fillMode != FPDF_FILLMODE_NONE;
    out += "q\n";
    if (path.hasMatrix) {
        const FS_MATRIX& m = path.matrix;
        AppendNumbers(out, {m.a, m.b, m.c, m.d, m.e, m.f}, "cm");
    }
    AppendAlpha(out, resources, fill ? path.fill[3] : 255, path.strokePath ? path.stroke[3] : 255);
    if (fill) AppendColour(out, path.fill, "rg");
    if (path.strokePath) {
        AppendColour(out, path.stroke, "RG");
        AppendNumbers(out, {path.strokeWidth}, "w");
    }
    for (const Object::Segment& s : path.segments) {
        if (s.op == Object::Op::Close)
            out += "h\n";
        else
            AppendNumbers(out, {s.x, s.y}, s.op == Object::Op::Move ? "m" : "l");
    }
    const bool evenOdd = path.fillMode == FPDF_FILLMODE_ALTERNATE;
    if (fill && path.strokePath)
        out += evenOdd ? "B*\n" : "B\n";
    else if (fill)
        out += evenOdd ? "f*\n" : "f\n";
    else
        out += path.strokePath ? "S\n" : "n\n";
    out += "Q\n";
}

void AppendText(fz_context* ctx, std::string& out, Resources& resources, const Object& text) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "q\n";
    AppendAlpha(out, resources, text.fill[3], 255);
    AppendColour(out, text.fill, "rg");
    out += "BT\n";
    const FS_MATRIX& m = text.matrix;
    AppendNumbers(out, {m.a, m.b, m.c, m.d, m.e, m.f}, "Tm");
    // Each piece goes on from where the one before ended.
    for (const pdfengine::TextPiece& piece : text.pieces) {
        out += '/';
        out += resources.FontName(pdf_to_num(ctx, piece.font));
        out += ' ';
        AppendNumbers(out, {text.fontSize}, "Tf");
        // A hex string carries every byte unchanged, parentheses and backslashes included.
        out += '<';
        for (unsigned char byte : piece.codes) {
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        out += "> Tj\n";
    }
    out += "ET\nQ\n";
}

}  // namespace

void pdfengine::KeptObjects::keep(fz_context* ctx, pdf_obj* obj) {
    if (std::find(objects.begin(), objects.end(), obj) != objects.end()) return;
    objects.push_back(obj);
    pdf_keep_obj(ctx, obj);
}

void pdfengine::KeptObjects::moveInto(fz_context* ctx, KeptObjects& other) {
    while (!objects.empty()) {
        try {
            other.keep(ctx, objects.back());
        } catch (...) {
            return;
        }
        pdf_drop_obj(ctx, objects.back());
        objects.pop_back();
    }
}

pdfengine::KeptObjects::~KeptObjects() {
    fz_context* ctx = Context();
    for (pdf_obj* obj : objects) pdf_drop_obj(ctx, obj);
}

pdf_obj* pdfengine::AddStream(fz_context* ctx, pdf_document* doc, const std::string& bytes) {
    fz_buffer* buffer =
        fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    pdf_obj* stream = nullptr;
    fz_var(stream);
    fz_try(ctx) { stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0); }
    fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return stream;
}

namespace {

bool SetColour(FPDF_PAGEOBJECT object, unsigned char* target, unsigned int r, unsigned int g, unsigned int b,
               unsigned int a) {
    if (!object || r > 255 || g > 255 || b > 255 || a > 255) return false;
    target[0] = static_cast<unsigned char>(r);
    target[1] = static_cast<unsigned char>(g);
    target[2] = static_cast<unsigned char>(b);
    target[3] = static_cast<unsigned char>(a);
    return true;
}

bool AddSegment(FPDF_PAGEOBJECT path, Object::Op op, float x, float y) {
    if (!path || path->kind != Object::Kind::Path) return false;
    try {
        path->segments.push_back({op, x, y});
    } catch (...) {
        return false;
    }
    return true;
}

// A document built here has a flat page tree: every page is a kid of the root node, as each one
// comes through here. Inserting into that node directly takes constant time for an appended page,
// where MuPDF's insertion walks the kids to find the place, which made writing n pages quadratic.
// MuPDF errors pass on to the caller's fz_try.
void InsertIntoFlatTree(fz_context* ctx, pdf_document* doc, int at, pdf_obj* page) {
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids)) fz_throw(ctx, FZ_ERROR_GENERIC, "malformed page tree");
    pdf_array_insert(ctx, kids, page, at);
    // The page's own reference to the root, as for its fonts (see FPDFPage_GenerateContent).
    pdf_dict_put_drop(ctx, page, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, pdf_to_num(ctx, root), 0));
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_array_len(ctx, kids));
}

// Where a text keeps its fonts: its own set while on no page, its page's once inserted.
pdfengine::KeptObjects& FontHolder(fpdf_pageobject_t& text) { return text.page ? text.page->fonts : text.fonts; }

}  // namespace

using pdfengine::Context;

extern "C" {

FPDF_DOCUMENT FPDF_CreateNewDocument(void) {
    fz_context* ctx = Context();
    if (!ctx) return nullptr;
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) { doc = pdf_create_document(ctx); }
    fz_catch(ctx) { doc = nullptr; }
    return pdfengine::WrapDocument(ctx, doc);
}

FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT document, int page_index, double width, double height) {
    fz_context* ctx = Context();
    // MuPDF writes a whole-number size as an integer: beyond the integer range no reader holds it.
    if (!ctx || !document || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0) ||
        width > kLargestPdfInteger || height > kLargestPdfInteger)
        return nullptr;
    FPDF_PAGE page = new (std::nothrow) fpdf_page_t;
    if (!page) return nullptr;
    const int at = std::clamp(page_index, 0, FPDF_GetPageCount(document));
    pdf_obj* pageObj = nullptr;
    fz_var(pageObj);
    fz_try(ctx) {
        pageObj =
            pdf_add_page(ctx, document->doc, fz_make_rect(0, 0, float(width), float(height)), 0, nullptr, nullptr);
        if (document->pageCount < 0)
            InsertIntoFlatTree(ctx, document->doc, at, pageObj);
        else
            pdf_insert_page(ctx, document->doc, at, pageObj);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, pageObj);
        pageObj = nullptr;
    }
    if (!pageObj) {
        delete page;
        return nullptr;
    }
    if (document->pageCount >= 0) ++document->pageCount;
    page->pageObj = pageObj;
    page->doc = pdf_keep_document(ctx, document->doc);
    page->width = float(width);
    page->height = float(height);
    page->bounds = fz_make_rect(0, 0, page->width, page->height);
    return page;
}

FPDF_PAGEOBJECT FPDFPageObj_CreateNewPath(float x, float y) {
    FPDF_PAGEOBJECT path = new (std::nothrow) fpdf_pageobject_t;
    if (path && !AddSegment(path, Object::Op::Move, x, y)) {
        delete path;
        return nullptr;
    }
    return path;
}

FPDF_BOOL FPDFPath_LineTo(FPDF_PAGEOBJECT path, float x, float y) { return AddSegment(path, Object::Op::Line, x, y); }

FPDF_BOOL FPDFPath_Close(FPDF_PAGEOBJECT path) { return AddSegment(path, Object::Op::Close, 0, 0); }

FPDF_BOOL FPDFPath_SetDrawMode(FPDF_PAGEOBJECT path, int fillmode, FPDF_BOOL stroke) {
    if (!path || path->kind != Object::Kind::Path || fillmode < FPDF_FILLMODE_NONE || fillmode > FPDF_FILLMODE_WINDING)
        return 0;
    path->fillMode = fillmode;
    path->strokePath = stroke != 0;
    return 1;
}

FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                     unsigned int A) {
    return SetColour(page_object, page_object ? page_object->stroke : nullptr, R, G, B, A);
}

FPDF_BOOL FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                   unsigned int A) {
    return SetColour(page_object, page_object ? page_object->fill : nullptr, R, G, B, A);
}

FPDF_BOOL FPDFPageObj_SetStrokeWidth(FPDF_PAGEOBJECT page_object, float width) {
    if (!page_object || !std::isfinite(width) || width < 0) return 0;
    page_object->strokeWidth = width;
    return 1;
}

FPDF_PAGEOBJECT FPDFPageObj_CreateTextObj(FPDF_DOCUMENT document, FPDF_FONT font, float font_size) {
    fz_context* ctx = Context();
    if (!ctx || !document || !font || !std::isfinite(font_size)) return nullptr;
    FPDF_PAGEOBJECT text = new (std::nothrow) fpdf_pageobject_t;
    if (!text) return nullptr;
    try {
        text->fonts.keep(ctx, font->dict);
    } catch (...) {
        delete text;
        return nullptr;
    }
    text->kind = Object::Kind::Text;
    text->doc = document->doc;
    text->font = font->dict;
    text->fontHandle = font;
    text->fontSize = font_size;
    return text;
}

FPDF_BOOL FPDFText_SetText(FPDF_PAGEOBJECT text_object, FPDF_WIDESTRING text) {
    if (!text_object || text_object->kind != Object::Kind::Text || !text || !text_object->fontHandle) return 0;
    std::vector<pdfengine::TextPiece> pieces;
    if (!pdfengine::EncodeText(*text_object->fontHandle, text, pieces)) return 0;
    try {
        for (const pdfengine::TextPiece& piece : pieces) FontHolder(*text_object).keep(Context(), piece.font);
    } catch (...) {
        return 0;
    }
    text_object->pieces = std::move(pieces);
    return 1;
}

FPDF_BOOL FPDFPageObj_SetMatrix(FPDF_PAGEOBJECT page_object, const FS_MATRIX* matrix) {
    if (!page_object || !matrix || !IsFinite(*matrix)) return 0;
    page_object->matrix = *matrix;
    page_object->hasMatrix = true;
    return 1;
}

void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object) {
    if (!page || !page_object || page_object->page) return;
    try {
        page->objects.emplace_back(page_object);
    } catch (...) {
        // The page could not take the object over; it stays the caller's.
        return;
    }
    page_object->page = page;
    // One reference per font and page, however many texts draw with it.
    page_object->fonts.moveInto(Context(), page->fonts);
}

FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page) {
    fz_context* ctx = Context();
    if (!ctx || !page || !page->pageObj) return 0;
    std::string content;
    Resources resources;
    try {
        for (const auto& object : page->objects) {
            if (object->kind == Object::Kind::Path) {
                AppendPath(content, resources, *object);
            } else if (object->doc == page->doc && object->font) {
                // A text whose font belongs to another document cannot be referred to from this page.
                AppendText(ctx, content, resources, *object);
            }
        }
    } catch (...) {
        return 0;
    }
    pdf_document* doc = page->doc;
    pdf_obj* dict = nullptr;
    bool ok = false;
    fz_var(dict);
    fz_var(ok);
    fz_try(ctx) {
        pdf_dict_put_drop(ctx, page->pageObj, PDF_NAME(Contents), pdfengine::AddStream(ctx, doc, content));
        dict = pdf_new_dict(ctx, doc, 2);
        if (!resources.fonts.empty()) {
            pdf_obj* fonts = pdf_dict_put_dict(ctx, dict, PDF_NAME(Font), int(resources.fonts.size()));
            // A reference of the page's own: one object shared by every page would pass MuPDF's
            // 32,767 references in a document of that many pages, and never be freed.
            for (const auto& [number, name] : resources.fonts)
                pdf_dict_puts_drop(ctx, fonts, name.c_str(), pdf_new_indirect(ctx, doc, number, 0));
        }
        if (!resources.states.empty()) {
            pdf_obj* states = pdf_dict_put_dict(ctx, dict, PDF_NAME(ExtGState), int(resources.states.size()));
            for (const auto& [alphas, name] : resources.states) {
                pdf_obj* state = pdf_new_dict(ctx, doc, 2);
                pdf_dict_puts_drop(ctx, states, name.c_str(), state);
                pdf_dict_put_real(ctx, state, PDF_NAME(ca), alphas.first / 255.0);
                pdf_dict_put_real(ctx, state, PDF_NAME(CA), alphas.second / 255.0);
            }
        }
        pdf_dict_put(ctx, page->pageObj, PDF_NAME(Resources), dict);
        ok = true;
    }
    fz_always(ctx) { pdf_drop_obj(ctx, dict); }
    fz_catch(ctx) { ok = false; }
    return ok;
}

FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* pFileWrite, FPDF_DWORD) {
    fz_context* ctx = Context();
    if (!ctx || !document || !pFileWrite || !pFileWrite->WriteBlock) return 0;
    if (!pdfengine::FinishFonts(ctx, *document)) return 0;
    fz_buffer* buffer = nullptr;
    fz_output* out = nullptr;
    bool ok = false;
    fz_var(buffer);
    fz_var(out);
    fz_var(ok);
    // Streams stay uncompressed: writing and reading them is faster, and the content stays readable.
    pdf_write_options options = pdf_default_write_options;
    fz_try(ctx) {
        // The whole file is built in memory first, so a failing save hands the sink nothing.
        buffer = fz_new_buffer(ctx, 64 * 1024);
        out = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_document(ctx, document->doc, out, &options);
        fz_close_output(ctx, out);
        ok = true;
    }
    fz_always(ctx) { fz_drop_output(ctx, out); }
    fz_catch(ctx) { ok = false; }
    if (ok) {
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, buffer, &data);
        for (size_t done = 0; ok && done < size;) {
            const unsigned long block = static_cast<unsigned long>(std::min<size_t>(kSaveBlockBytes, size - done));
            ok = pFileWrite->WriteBlock(pFileWrite, data + done, block) != 0;
            done += block;
        }
    }
    fz_drop_buffer(ctx, buffer);
    return ok;
}

}  // extern "C"
