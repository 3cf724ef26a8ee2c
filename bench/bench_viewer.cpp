// The viewer's own paths at 1280 by 720 over a dense A3 schematic-like page: a pan step of the frame
// loop from the input to the present at a zoom where the page is larger than the window, beside the
// floor of a frame (one texture copy to the window), and a re-raster after a zoom (through RenderPDF
// into the page texture) beside the engine's drawing alone and mutool's; then the full-document
// search of a 400-page text document, beside mutool's text extraction of the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pan.h"
#include "bench_pdf.h"
#include "viewer.h"

namespace {

namespace fs = std::filesystem;
std::string TextPage(int page) {
    std::string c;
    for (int line = 0; line < 50; ++line)
        c += "BT /F1 10 Tf 50 " + std::to_string(760 - line * 14) + " Td (Page " + std::to_string(page) +
             " line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog) Tj ET\n";
    return c;
}

double ShellMs(const std::string& cmd) {
    const auto start = BenchClock::now();
    return std::system(cmd.c_str()) == 0 ? MsSince(start) : -1;
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::printf("no video: %s\n", SDL_GetError()), 1;
    win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!ren) return std::printf("no renderer: %s\n", SDL_GetError()), 1;
    RecreatePageTexture(win, ren);
    StartInterface();
    FPDF_InitLibrary();
    const bool mutool = std::system("command -v mutool >/dev/null 2>&1") == 0;

    const fs::path dir = fs::temp_directory_path() / "quillon_bench_viewer";
    fs::create_directories(dir);
    const fs::path dense = dir / "dense_a3.pdf", manual = dir / "manual_400.pdf";
    // 20,000 short wires and 5,000 labels.
    WritePdf(dense, 1191, 842, 1, true, [](int) { return SchematicSheet({20000, 5000, 30, 0.5f, 5, 7}); });
    std::vector<std::string> pages;
    for (int i = 0; i < 400; ++i) pages.push_back(TextPage(i));
    WritePdf(manual, 612, 792, int(pages.size()), false, [&pages](int i) { return pages[size_t(i)]; });

    LoadPDF(dense);
    const PanFigures pan = PanSteps(3.0f, 40, 16, 12);
    float widthPt = 0, heightPt = 0;
    DisplayedPageSize(widthPt, heightPt);
    const int pageW = int(widthPt * g_zoom), pageH = int(heightPt * g_zoom);

    FitToPage();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    RenderPDF(ren);
    std::vector<double> zoom;
    for (int i = 0; i < 20; ++i) {
        ApplyZoom((i % 2) ? 0.8333f : 1.2f);
        g_pdfNeedsRender = PageRasterStale();  // as the frame loop decides it
        const auto start = BenchClock::now();
        RenderPDF(ren);
        zoom.push_back(MsSince(start));
    }
    ImGui::EndFrame();
    // The engine's share: the same box drawn into a bitmap without the fill and the texture upload.
    std::vector<double> engine;
    FPDF_BITMAP bitmap = FPDFBitmap_Create(1280, 720, 1);
    const PageRenderBox box = GetPageRenderBox();
    for (int i = 0; i < 20; ++i) {
        auto start = BenchClock::now();
        FPDF_RenderPageBitmap(bitmap, g_page, box.start_x, box.start_y, box.size_x, box.size_y, box.rotate, 0x403);
        engine.push_back(MsSince(start));
    }
    FPDFBitmap_Destroy(bitmap);
    std::printf("dense A3 page (20000 wires, 5000 labels), window 1280x720, offscreen software renderer:\n");
    std::printf("  pan step at 3 x the fit (page %dx%d px, %s renderer), input to present, 40 steps of 16,12 units:\n"
                "    median %.3f ms, 90th percentile %.3f ms (%d frames presented)\n"
                "    floor, one texture copy to the window and a present: %.3f ms\n",
                pageW, pageH, pan.renderer, pan.medianMs, pan.p90Ms, pan.frames, pan.floorMs);
    std::printf("  re-raster after a zoom step (median of 20): %.2f ms\n", Percentile(zoom, 0.5));
    std::printf("    the engine's drawing alone of the fitted page: %.2f ms\n", Percentile(engine, 0.5));
    if (mutool)
        std::printf("  mutool draw of the page at 1280x720 (whole process): %.1f ms\n",
                    ShellMs("mutool draw -q -F pam -w 1280 -h 720 -o /dev/null '" + dense.string() + "' 1 2>/dev/null"));

    auto openStart = BenchClock::now();
    LoadPDF(manual);
    const double openMs = MsSince(openStart);
    std::vector<double> search;
    for (int i = 0; i < 20; ++i) {
        auto start = BenchClock::now();
        SearchFullDocument("the");
        search.push_back(MsSince(start));
    }
    std::printf("400-page text document: open with all text pages %.1f ms; full-document search of \"the\" "
                "(%zu hits) %.2f ms median of 20\n", openMs, g_hits.size(), Percentile(search, 0.5));
    if (mutool)
        std::printf("  mutool draw -F txt of the whole file: %.1f ms\n",
                    ShellMs("mutool draw -q -F txt -o /dev/null '" + manual.string() + "' 2>/dev/null"));
    CloseCurrentPDF();
    FPDF_DestroyLibrary();
    fs::remove_all(dir);
    return 0;
}
