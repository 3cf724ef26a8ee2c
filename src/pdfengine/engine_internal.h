// Handle structures behind the FPDF-style calls and the helpers the engine's sources share.
// Internal to src/pdfengine: no other module includes this header.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fpdf.h"

namespace pdfengine {

// The one MuPDF context of the process (all calls run on one thread); created on first use or by
// FPDF_InitLibrary, null only when MuPDF cannot allocate one.
fz_context* Context();

// The allocator of the context: MuPDF's allocations past the memory ceiling are refused.
fz_alloc_context CeilingAllocator();
// How much MuPDF may keep in its cache of decoded images, fonts and other resources, sized from the
// ceiling: the default quarter of a gigabyte is less than one large scan's compressed image, which
// MuPDF counts there, and then nothing decoded from it stayed cached.
size_t CacheBytes();

// Reading a page (its text, or the display list it records) and drawing it have budgets of their
// own; a drawing's is spread over the calls it is drawn in.
enum class WorkKind { Read, Draw };

// One run of a page's work under the page budget. The cookie goes to MuPDF's run; the devices
// between MuPDF and the caller's count operations and stop handing calls on when told to stop.
struct PageWork {
    fz_cookie cookie{};
    WorkKind kind = WorkKind::Read;
    uint64_t serial = 0;          // tells this run from every other in stop requests
    long operations = 0;
    long maxOperations = 0;
    bool overOperations = false;  // the page asked for more operations than the budget allows
    bool cutShort = false;        // something to draw came after the run was told to stop, and was dropped
    unsigned long refusalsAtStart = 0;
    size_t bytesAtStart = 0;
    std::chrono::steady_clock::time_point start;
    long cpuAtStartUs = 0;        // the running thread's processor time at the start
};

// Starts the work's budget; a drawing that went on before has used usedCpuMs of its own already.
void BeginWork(PageWork& work, WorkKind kind, long usedCpuMs = 0);
// Ends the work: records its cost on the page and returns why it fell short (FPDF_PAGEWORK_*),
// given the MuPDF error code it ended with (FZ_ERROR_NONE when none). The work stopped early only
// when it left something out; a stop asked for as its last operation ran changes nothing.
int EndWork(PageWork& work, int caught, fpdf_page_t* page);
// Processor milliseconds the work has used so far.
long WorkCpuMs(const PageWork& work);
// Bytes the work in progress may still take.
size_t MemoryRoom();
// Whether the work was told to stop: its processor time or the memory ran out.
bool StopRequested(const PageWork& work);
// Ends the watcher thread (at library shutdown; a later work starts it again).
void StopWatcher();

// Calls of a device as the gates between MuPDF and the devices see them: what draws something, and
// what only shapes how later calls draw (clips, masks, groups, tiles, layers, settings).
enum class DeviceCall { Paint, Clip, PopClip, BeginMask, EndMask, BeginGroup, EndGroup, BeginTile, EndTile, Other };

// A device that hands each call on to device `a` and, when not null, `b` (both the caller's) when
// admit(gate, call, operations) says so; a text counts one operation per glyph, others one. A text
// of more glyphs than any real one is handed on in pieces, so that a run can stop part way through
// it. The interpreter takes its hints from `a`. May throw (MuPDF).
// When not null, beforeImage(gate, image, ctm) is called for an image call the gate admitted, before
// it is handed on. May throw (MuPDF).
using AdmitCall = bool (*)(void* gate, DeviceCall call, long operations);
using BeforeImage = void (*)(void* gate, fz_context* ctx, fz_image* image, fz_matrix ctm);
fz_device* NewGateDevice(fz_context* ctx, fz_device* a, fz_device* b, AdmitCall admit, void* gate,
                         BeforeImage beforeImage = nullptr);

// Runs the page (its contents only, or with its annotations and widgets) into device `a` and, when
// not null, `b`, counting the work's operations. Past the budget, when told to stop, or at a refused
// allocation, it stops the run. May throw (MuPDF).
void RunPage(fz_context* ctx, fz_page* page, bool withAnnots, PageWork& work, fz_device* a, fz_device* b);

// A handle owning the document's reference; null (and the reference dropped) when out of memory.
FPDF_DOCUMENT WrapDocument(fz_context* ctx, pdf_document* doc);

// The MuPDF page of a page opened for reading, loaded again when it was let go. May throw (MuPDF).
fz_page* EnginePage(fz_context* ctx, fpdf_page_t* page);

// Marks the page's MuPDF page and display list as the most recently used; lets go of those of the
// page used longest ago when too many pages hold them.
void RememberResidentPage(fz_context* ctx, fpdf_page_t* page);

// Whether another page can keep its display list without pushing out a page's list.
bool ListCacheHasRoom();

// Maps MuPDF's page space (y down, `bounds` from fz_bound_page) to the layer's page space: points of
// the page as displayed after its own /Rotate and crop box, origin at its bottom-left corner, y up.
fz_matrix MuPdfToPage(fz_rect bounds);

struct Affine {
    double a, b, c, d, e, f;
};

// Affine map from layer page space to the device box, with the page turned clockwise by `rotate`
// quarter turns to fill the box exactly: the page's corners (0,0), (w,0) and (0,h) land on the box
// corners chosen per rotation. False when the page has no area.
bool DeviceMatrix(const fpdf_page_t* page, int startX, int startY, int sizeX, int sizeY, int rotate, Affine* out);

// A drawing of a page over several calls: where it draws, from which list, and how far it got.
struct Drawing {
    FPDF_BITMAP bitmap = nullptr;      // the caller's
    fz_display_list* list = nullptr;   // kept reference: every call draws from the same list
    fz_matrix ctm{};
    fz_irect clip{};                   // box coordinates
    int bitmapX = 0, bitmapY = 0;      // where the bitmap lies in the box
    long painted = 0;                  // operations that draw, drawn by earlier calls
    long cpuMs = 0;                    // processor time of earlier calls
};

// A new stream object holding the bytes; MuPDF errors pass on to the caller's fz_try.
pdf_obj* AddStream(fz_context* ctx, pdf_document* doc, const std::string& bytes);

// A run of codes in one PDF font, as a content stream's string holds them; `font` is not a reference
// of its own: the text object, or its page once inserted, keeps the font (see KeptObjects).
struct TextPiece {
    pdf_obj* font = nullptr;
    std::string codes;
};

// UTF-16 to code points; an unpaired surrogate stands for itself.
template <typename Visit>
void ForEachCodePoint(const unsigned short* text, Visit visit) {
    for (const unsigned short* p = text; *p; ++p) {
        unsigned int c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00u);
            ++p;
        }
        visit(c);
    }
}

// One kept reference to each of a set of PDF objects, dropped when the set goes. A text object's
// fonts sit in one while it is on no page and in its page's once inserted: MuPDF's reference count
// stops at 32,767, so a reference per text would leave a font used by that many texts never freed.
struct KeptObjects {
    std::vector<pdf_obj*> objects;

    // Keeps obj unless it is held already. May throw std::bad_alloc (nothing kept then).
    void keep(fz_context* ctx, pdf_obj* obj);
    // Hands every object over to other, which keeps each once; an object other cannot take (out of
    // memory) stays here.
    void moveInto(fz_context* ctx, KeptObjects& other);

    KeptObjects() = default;
    KeptObjects(const KeptObjects&) = delete;
    KeptObjects& operator=(const KeptObjects&) = delete;
    ~KeptObjects();
};

// The codes that draw the characters of a zero-terminated UTF-16 text in the font, appended to
// pieces, whose fonts are the handle's dictionaries for the caller to keep: one byte per character
// in a standard font (WinAnsi; characters it lacks are dropped), two per character in an embedded
// one (characters it lacks draw its .notdef glyph). Records the characters an embedded font draws,
// for its widths and ToUnicode maps. False on failure.
bool EncodeText(fpdf_font_t& font, const unsigned short* text, std::vector<TextPiece>& pieces);

// Writes the widths and the ToUnicode map of every embedded font from the characters it drew so far;
// false on failure.
bool FinishFonts(fz_context* ctx, fpdf_document_t& document);

}  // namespace pdfengine

struct fpdf_font_t {
    pdf_obj* dict = nullptr;  // indirect reference to the font dictionary, kept
    std::string baseName;     // a standard font's name; empty for an embedded font
    // Embedded fonts: the character map and metrics, the descendant CIDFont (kept reference), and
    // whether a code is the glyph's CID (a CID-keyed CFF program) rather than its index. A standard
    // font gets its face on first measure.
    fz_font* face = nullptr;
    pdf_obj* descendant = nullptr;
    bool cidKeyed = false;
    pdf_document* doc = nullptr;  // the document the font belongs to (not a reference)
    // Width in 1/1000 em of each code drawn. A ToUnicode map gives one character per code, yet
    // several characters may share a glyph (U+2126 and U+03A9 in most fonts): the font then has
    // twins, further Type0 fonts over the same descendant with their own map, and characters[k]
    // holds the map of twin k (0 is `dict`, then `twins` in order).
    std::map<unsigned int, int> widths;
    std::vector<std::map<unsigned int, unsigned int>> characters;
    std::vector<pdf_obj*> twins;  // kept references

    fpdf_font_t() = default;
    fpdf_font_t(const fpdf_font_t&) = delete;
    fpdf_font_t& operator=(const fpdf_font_t&) = delete;
    ~fpdf_font_t();
};

struct fpdf_document_t {
    pdf_document* doc = nullptr;  // one reference, dropped on close
    // Pages found in an opened file's page tree; -1 for documents being built, counted by MuPDF.
    int pageCount = -1;
    bool pageTreeLoaded = false;  // pdf_load_page_tree ran; matched by pdf_drop_page_tree on close
    // Fonts loaded into the document; handles stay valid until the document is closed.
    std::vector<std::unique_ptr<fpdf_font_t>> fonts;
};

struct fpdf_pageobject_t {
    enum class Kind { Path, Text };
    enum class Op { Move, Line, Close };
    struct Segment {
        Op op;
        float x, y;
    };
    Kind kind = Kind::Path;
    fpdf_page_t* page = nullptr;  // the owner once inserted; a second insertion is ignored
    bool hasMatrix = false;
    FS_MATRIX matrix{1, 0, 0, 1, 0, 0};
    unsigned char fill[4]{0, 0, 0, 255};    // R, G, B, A
    unsigned char stroke[4]{0, 0, 0, 255};  // R, G, B, A
    float strokeWidth = 1;
    // Path
    std::vector<Segment> segments;
    int fillMode = FPDF_FILLMODE_NONE;
    bool strokePath = false;
    // Text
    pdf_document* doc = nullptr;  // the document whose font the text uses (not a reference)
    pdf_obj* font = nullptr;      // the font dictionary, kept in `fonts` or the page's
    fpdf_font_t* fontHandle = nullptr;  // owned by the document
    float fontSize = 0;
    std::vector<pdfengine::TextPiece> pieces;
    pdfengine::KeptObjects fonts;  // the fonts of the text while it is on no page

    fpdf_pageobject_t() = default;
    fpdf_pageobject_t(const fpdf_pageobject_t&) = delete;
    fpdf_pageobject_t& operator=(const fpdf_pageobject_t&) = delete;
};

// A page opened for reading (fz_page) or created for writing (pdf page object); see the sources.
struct fpdf_page_t {
    // Reading: MuPDF's page while it is among the recently used, else null; loaded again from
    // source (a kept reference) at index when needed. Size and bounds stay.
    fz_page* page = nullptr;
    fz_document* source = nullptr;
    int index = -1;
    fz_rect bounds{};         // MuPDF page bounds
    float width = 0, height = 0;
    // Cached display list of the page for repeated rendering, and whether annotations are in it.
    fz_display_list* list = nullptr;
    bool listWithAnnots = false;
    bool hasAnnots = true;  // annotations or widgets on the page (assumed when they cannot be read)
    // Why the page's text could not be read (its text is then not read again), why its list holds
    // only part of the page, and why the last drawing fell short: FPDF_PAGEWORK_* codes.
    int textFailure = FPDF_PAGEWORK_DONE;
    int listFailure = FPDF_PAGEWORK_DONE;
    int drawFailure = FPDF_PAGEWORK_DONE;
    // Cost of the last text load or drawing; bytes is the most it held beyond what MuPDF held before.
    long workOperations = 0, workMilliseconds = 0;
    size_t workBytes = 0;
    // The drawing begun by FPDF_RenderPageBitmap_Start, until FPDF_RenderPage_Close.
    std::unique_ptr<pdfengine::Drawing> drawing;
    // Writing.
    pdf_document* doc = nullptr;  // one reference while the page is open
    pdf_obj* pageObj = nullptr;   // kept reference to the page dictionary
    std::vector<std::unique_ptr<fpdf_pageobject_t>> objects;
    pdfengine::KeptObjects fonts;  // the fonts its texts draw with
};

struct fpdf_bitmap_t {
    int width = 0, height = 0, stride = 0;
    std::vector<unsigned char> pixels;  // B, G, R, A; empty when the caller's buffer is used
    unsigned char* data = nullptr;      // first row: pixels' own or the caller's
};

struct fpdf_textpage_t {
    struct Char {
        unsigned int unicode;
        unsigned int folded;             // lower case, for searches that ignore case
        float left, right, bottom, top;  // layer page space
        int line;                        // index of the text line the character belongs to
        bool generated;                  // the CR LF between lines: no box, left out of hit tests
    };
    std::vector<Char> chars;
    struct Rect {
        double left, top, right, bottom;
    };
    // Result of the last FPDFText_CountRects, read by FPDFText_GetRect.
    std::vector<Rect> rects;
};

struct fpdf_schhandle_t {
    const fpdf_textpage_t* text = nullptr;
    std::vector<unsigned int> query;  // code points; 0x20 stands for a run of blanks and line breaks
    bool matchCase = false;
    bool wholeWord = false;
    int next = 0;  // where the following search starts
    int resultIndex = -1;
    int resultCount = 0;
};
