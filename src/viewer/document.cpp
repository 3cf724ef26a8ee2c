// The open document with every page and text page loaded at once, the current page and the title.

#include "flog.h"
#include "sch.h"
#include "viewer.h"

FPDF_DOCUMENT g_doc = nullptr;
std::vector<FPDF_PAGE> g_pageCache;
std::vector<FPDF_TEXTPAGE> g_textPageCache;
FPDF_PAGE g_page = nullptr;
int g_currentPageIdx = 0;
std::string g_windowTitle = "quillon";
int freshly_loaded_pdf = 0;

int DocumentPageCount() {
    if (!g_doc) return 0;
    // A negative count from the library counts as no pages.
    int n = FPDF_GetPageCount(g_doc);
    return n > 0 ? n : 0;
}

void LoadPDF(std::filesystem::path file) {
    CloseCurrentPDF();

    const std::string asked = file.native();
    std::string toOpen = asked;
    if (sch::IsSchematicFile(asked)) {
        std::string tempPdf;
        if (sch::LoadSchematicToTempPDF(asked, tempPdf))
            toOpen = tempPdf;
        else
            flog("%s:%d: schematic load failed: %s\n", FLOG_HERE, asked.c_str());
    }

    g_doc = FPDF_LoadDocument(toOpen.c_str(), nullptr);
    if (g_doc) {
        g_currentPageIdx = 0;
        g_zoom = 1.0f;
        g_offsetX = g_offsetY = 0.0f;
        freshly_loaded_pdf = 2;
        g_pdfNeedsRender = true;
        const int n = DocumentPageCount();
        g_pageCache.assign(n, nullptr);
        g_textPageCache.assign(n, nullptr);
        for (int i = 0; i < n; ++i) GetCachedTextPage(i);
        LoadPage(0);
    }

    if (headless_data.empty()) {
        g_windowTitle = "KorvidPDF - " + asked;
        if (detached) g_windowTitle += "(detached)";
        if (win) SDL_SetWindowTitle(win, g_windowTitle.c_str());
    }
}

void CloseCurrentPDF() {
    ForgetPageRaster();
    InvalidatePageCache();
    g_page = nullptr;
    if (g_doc) {
        FPDF_CloseDocument(g_doc);
        g_doc = nullptr;
    }
    g_hits.clear();
    g_currentHitIdx = -1;
    g_pdfNeedsRender = true;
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
    if (!g_doc || pageIndex < 0 || pageIndex >= DocumentPageCount()) return;
    g_currentPageIdx = pageIndex;
    GetCachedTextPage(pageIndex);
    g_page = static_cast<size_t>(pageIndex) < g_pageCache.size() ? g_pageCache[pageIndex] : nullptr;
    g_pdfNeedsRender = true;
}

FPDF_TEXTPAGE GetCachedTextPage(int pageIndex) {
    if (!g_doc || pageIndex < 0 || static_cast<size_t>(pageIndex) >= g_pageCache.size() ||
        static_cast<size_t>(pageIndex) >= g_textPageCache.size())
        return nullptr;
    if (!g_textPageCache[pageIndex]) {
        if (!g_pageCache[pageIndex]) g_pageCache[pageIndex] = FPDF_LoadPage(g_doc, pageIndex);
        if (g_pageCache[pageIndex]) g_textPageCache[pageIndex] = FPDFText_LoadPage(g_pageCache[pageIndex]);
    }
    return g_textPageCache[pageIndex];
}
