// Fuzz entry: any bytes as a PDF opened through the engine, each of its first pages sized, read for
// text and drawn small, at once or in calls that pause after every operation that draws. The page
// budgets are lowered so that a page built to exhaust them stops early instead of running into the
// fuzzer's time limit.
#include <cstddef>
#include <cstdint>

#include "fpdf.h"
#include "fuzz_file.h"

namespace {

constexpr int kPagesLooked = 3;
constexpr int kBitmapSide = 64;
const unsigned short kQuery[] = {'r', '1', ' ', '1', 0};
constexpr int kMostCalls = 100;

FPDF_BOOL AlwaysPause(IFSDK_PAUSE*) { return 1; }

void Look(FPDF_DOCUMENT doc) {
    const int pages = FPDF_GetPageCount(doc);
    for (int i = 0; i < pages && i < kPagesLooked; ++i) {
        FPDF_PAGE page = FPDF_LoadPage(doc, i);
        if (!page) continue;
        (void)FPDF_GetPageWidth(page);
        (void)FPDF_GetPageHeight(page);
        if (FPDF_TEXTPAGE text = FPDFText_LoadPage(page)) {
            const int chars = FPDFText_CountChars(text);
            unsigned short buffer[64];
            (void)FPDFText_GetText(text, 0, chars < 63 ? chars : 63, buffer);
            (void)FPDFText_CountRects(text, 0, chars);
            if (FPDF_SCHHANDLE search = FPDFText_FindStart(text, kQuery, 0, 0)) {
                while (FPDFText_FindNext(search)) (void)FPDFText_GetSchResultIndex(search);
                FPDFText_FindClose(search);
            }
            FPDFText_ClosePage(text);
        }
        if (FPDF_BITMAP bitmap = FPDFBitmap_Create(kBitmapSide, kBitmapSide, 0)) {
            FPDF_RenderPageBitmap(bitmap, page, 0, 0, kBitmapSide, kBitmapSide, i % 4, FPDF_ANNOT);
            IFSDK_PAUSE pause{1, AlwaysPause, nullptr};
            int status = FPDF_RenderPageBitmap_Start(bitmap, page, 0, 0, kBitmapSide, kBitmapSide, i % 4, 0, &pause);
            for (int call = 1; status == FPDF_RENDER_TOBECONTINUED && call < kMostCalls; ++call)
                status = FPDF_RenderPage_Continue(page, &pause);
            // Closed with the page while it may still be paused.
            if (i == 0) FPDF_RenderPage_Close(page);
            FPDFBitmap_Destroy(bitmap);
        }
        FPDF_ClosePage(page);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        FPDF_InitLibrary();
        FPDF_SetPageLimits(200'000, 500, 300, size_t{64} << 20, size_t{256} << 20);
        return true;
    }();
    (void)ready;
    FuzzThroughFile(data, size, ".pdf", [](const std::string& path) {
        if (FPDF_DOCUMENT doc = FPDF_LoadDocument(path.c_str(), nullptr)) {
            Look(doc);
            FPDF_CloseDocument(doc);
        }
    });
    return 0;
}
