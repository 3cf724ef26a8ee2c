// The open document with every page and text page loaded at once, the current page and the title.

#include <fstream>

#include "flog.h"
#include "sch.h"
#include "viewer.h"

// The two caches are indexed by page and sized to the page count by LoadPDF; GetCachedTextPage
// fills their entries, and a null entry means not loaded yet or failed to load.
FPDF_DOCUMENT g_doc = nullptr;
std::vector<FPDF_PAGE> g_pageCache;
std::vector<FPDF_TEXTPAGE> g_textPageCache;
// Borrowed from g_pageCache, never closed on its own; CloseCurrentPDF nulls it once the cache has
// closed the page.
FPDF_PAGE g_page = nullptr;
int g_currentPageIdx = 0;
std::string g_windowTitle = "quillon";
int freshly_loaded_pdf = 0;
// Empty after a successful open; otherwise "Cannot open <path>" or "Cannot show <path>", a
// newline, then the reason.
std::string g_openFailure;

int DocumentPageCount() {
    if (!g_doc) return 0;
    // A negative count from the library counts as no pages.
    int n = FPDF_GetPageCount(g_doc);
    return n > 0 ? n : 0;
}

namespace {

// A PDF may start with up to this much before its "%PDF-" marker.
constexpr size_t kPdfMarkerWindow = 1024;
// LoadPDF compares reasons against this value to tell a missing file from other failures.
constexpr const char* kFileNotFound = "file not found";

// A file shorter than the window keeps only what was read through gcount; a file that cannot be
// opened reads nothing and so never looks like a PDF.
bool StartsLikePdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kPdfMarkerWindow, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find("%PDF-") != std::string::npos;
}

// Why the PDF library refused path, in a user's words.
std::string PdfOpenFailure(const std::string& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // The error_code overload does not throw, so an unreachable path simply reads as not existing.
    if (!std::filesystem::exists(status)) return kFileNotFound;
    if (!std::filesystem::is_regular_file(status)) return "not a file";
    switch (FPDF_GetLastError()) {
        case FPDF_ERR_FILE: return "cannot be read";
        case FPDF_ERR_PASSWORD: return "needs a password";
        // Any other library error is split by the marker: a file that starts like a PDF but fails
        // is called damaged, anything else not a PDF.
        default: return StartsLikePdf(path) ? "damaged" : "not a PDF";
    }
}

// Why the engine stopped a page's work, in a user's words.
const char* PageWorkFailure(int failure) {
    switch (failure) {
        case FPDF_PAGEWORK_BUDGET: return "it asks for more work than a page may take";
        case FPDF_PAGEWORK_MEMORY: return "it asks for more memory than a page may take";
        default: return "damaged";
    }
}

}  // namespace

std::string PageTextFailure(int pageIndex) {
    // Nothing to report for an index outside the caches or a page whose text did load.
    if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= g_pageCache.size() ||
        static_cast<size_t>(pageIndex) >= g_textPageCache.size() || g_textPageCache[pageIndex])
        return "";
    const std::string number = std::to_string(pageIndex + 1);
    if (!g_pageCache[pageIndex]) return "page " + number + " cannot be read";
    const int failure = FPDFText_GetPageFailure(g_pageCache[pageIndex]);
    if (failure == FPDF_PAGEWORK_DONE) return "";
    return "the text of page " + number + " cannot be read: " + PageWorkFailure(failure);
}

std::string PageDrawFailure(FPDF_PAGE page, int pageIndex) {
    // A null page counts as finished work, so it reports nothing. Example: a page 3 stopped for
    // memory reads "page 3 is drawn only in part: it asks for more memory than a page may take".
    const int failure = page ? FPDF_GetRenderFailure(page) : FPDF_PAGEWORK_DONE;
    if (failure == FPDF_PAGEWORK_DONE) return "";
    return "page " + std::to_string(pageIndex + 1) +
           (failure == FPDF_PAGEWORK_DAMAGED ? " cannot be drawn: " : " is drawn only in part: ") +
           PageWorkFailure(failure);
}

void LoadPDF(std::filesystem::path file) {
    CloseCurrentPDF();

    const std::string asked = file.native();
    std::string toOpen = asked;
    std::string schematicFailure;
    if (sch::IsSchematicFile(asked)) {
        std::string tempPdf;
        // On success the temporary PDF is opened instead; on failure the asked path is handed to
        // the PDF library as it is, and schematicFailure keeps the reader's own reason.
        if (sch::LoadSchematicToTempPDF(asked, tempPdf, &schematicFailure))
            toOpen = tempPdf;
        else
            flog("%s:%d: schematic load failed: %s\n", FLOG_HERE, asked.c_str());
    }

    g_doc = FPDF_LoadDocument(toOpen.c_str(), nullptr);
    if (!g_doc) {
        // A missing file reads the same whatever its kind; otherwise a schematic's own reader knows best.
        const std::string pdfReason = PdfOpenFailure(toOpen);
        const std::string& reason =
            schematicFailure.empty() || pdfReason == kFileNotFound ? pdfReason : schematicFailure;
        flog("%s:%d: cannot open %s: %s\n", FLOG_HERE, asked.c_str(), reason.c_str());
        g_openFailure = "Cannot open " + asked + "\n" + reason;
    } else {
        g_openFailure.clear();
        g_currentPageIdx = 0;
        g_zoom = 1.0f;
        g_offsetX = g_offsetY = 0.0f;
        freshly_loaded_pdf = 2;
        const int n = DocumentPageCount();
        // Both caches must have their size before the loop, since GetCachedTextPage refuses any
        // index at or beyond it.
        g_pageCache.assign(n, nullptr);
        g_textPageCache.assign(n, nullptr);
        // Every page and its text are loaded up front, so a page that cannot be read is logged at
        // open time rather than when it is reached.
        for (int i = 0; i < n; ++i) {
            GetCachedTextPage(i);
            const std::string failure = PageTextFailure(i);
            if (!failure.empty()) flog("%s:%d: %s: %s\n", FLOG_HERE, asked.c_str(), failure.c_str());
        }
        LoadPage(0);
        // Opened, yet nothing to draw: a damaged file that the library's repair got little out of.
        if (!g_page) {
            flog("%s:%d: cannot show %s: no page can be read\n", FLOG_HERE, asked.c_str());
            g_openFailure = "Cannot show " + asked + "\nno page can be read";
        }
    }

    // In headless state the title is left as it was.
    if (headless_data.empty()) {
        g_windowTitle = "KorvidPDF - " + asked;
        if (detached) g_windowTitle += "(detached)";
        if (win) SDL_SetWindowTitle(win, g_windowTitle.c_str());
    }
}

void CloseCurrentPDF() {
    // The raster goes first, then each text page is closed before the page it was loaded from, and
    // only then the document.
    ForgetPageRaster();
    InvalidatePageCache();
    g_page = nullptr;
    if (g_doc) {
        FPDF_CloseDocument(g_doc);
        g_doc = nullptr;
    }
    g_hits.clear();
    // -1 marks that no hit is selected.
    g_currentHitIdx = -1;
}

void InvalidatePageCache() {
    for (size_t i = 0; i < g_pageCache.size(); ++i) {
        if (i < g_textPageCache.size() && g_textPageCache[i]) FPDFText_ClosePage(g_textPageCache[i]);
        if (g_pageCache[i]) FPDF_ClosePage(g_pageCache[i]);
    }
    g_textPageCache.clear();
    g_pageCache.clear();
}

void LoadPage(int pageIndex) {
    // An index outside the document leaves the current page and g_page untouched.
    if (!g_doc || pageIndex < 0 || pageIndex >= DocumentPageCount()) return;
    g_currentPageIdx = pageIndex;
    GetCachedTextPage(pageIndex);
    // g_page is null when this page failed to load.
    g_page = static_cast<size_t>(pageIndex) < g_pageCache.size() ? g_pageCache[pageIndex] : nullptr;
}

FPDF_TEXTPAGE GetCachedTextPage(int pageIndex) {
    if (!g_doc || pageIndex < 0 || static_cast<size_t>(pageIndex) >= g_pageCache.size() ||
        static_cast<size_t>(pageIndex) >= g_textPageCache.size())
        return nullptr;
    // Both handles are loaded lazily; one that fails stays null and is tried again on the next
    // call.
    if (!g_textPageCache[pageIndex]) {
        if (!g_pageCache[pageIndex]) g_pageCache[pageIndex] = FPDF_LoadPage(g_doc, pageIndex);
        if (g_pageCache[pageIndex]) g_textPageCache[pageIndex] = FPDFText_LoadPage(g_pageCache[pageIndex]);
    }
    return g_textPageCache[pageIndex];
}
