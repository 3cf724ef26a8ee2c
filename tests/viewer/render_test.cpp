// Page rasterising into the texture and the overlays: hit quads and colours, the pick flash.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "flog.h"
#include "hostile_pdf.h"
#include "viewer_fixture.h"

namespace {

class RenderTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        OpenTestWindow();
        ImGui::NewFrame();
    }
    void TearDown() override { ImGui::EndFrame(); }
    const CaseInterfaceContext context_;

    // Pixel (x, y) of the texture as 0xRRGGBB, read back through the renderer.
    static uint32_t TexturePixel(int x, int y) {
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, g_texture, nullptr, nullptr);
        uint32_t pixel = 0;
        const SDL_Rect r{x, y, 1, 1};
        SDL_RenderReadPixels(ren, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
        return pixel & 0xFFFFFF;
    }
    static int BackgroundVertices() { return ImGui::GetBackgroundDrawList()->VtxBuffer.Size; }
};

// Rasterises as a frame of the loop does: only when the texture does not show the current view.
void RenderFrame() {
    g_pdfNeedsRender = PageRasterStale();
    RenderPDF(ren);
    ASSERT_FALSE(g_pdfNeedsRender);
    ASSERT_FALSE(PageRasterStale());
}

TEST_F(RenderTest, FittedPageLandsWhereTheFitPutsIt) {
    TestPage black;
    black.ops = "0 0 0 rg 0 0 612 792 re f";
    LoadPDF(WriteTestPdf("render_black.pdf", {black}));
    FitToPage();  // 385, 30, zoom 660/792: the page covers x 385..895, y 30..690
    RenderFrame();
    EXPECT_EQ(TexturePixel(390, 35), 0x000000u);
    EXPECT_EQ(TexturePixel(890, 685), 0x000000u);
    EXPECT_EQ(TexturePixel(380, 35), 0xFFFFFFu);
    EXPECT_EQ(TexturePixel(900, 695), 0xFFFFFFu);

    // Without a page the area turns white.
    CloseCurrentPDF();
    RenderFrame();
    EXPECT_EQ(TexturePixel(390, 35), 0xFFFFFFu);
}

TEST_F(RenderTest, PageStoppedByItsBudgetIsShownAsFarAsItGotAndLogged) {
    // A form bomb of 12^3 rectangles past a budget lowered to 1,000 operations.
    const ScratchDir dir("quillon_render_budget");
    const std::string path = (dir.path / "bomb.pdf").string();
    WriteFile(path, hostile::FormBombPdf(12, false));
    const std::string log = (dir.path / "quillon.log").string();
    flog_init(log);
    {
        const LoweredPageBudget budget(1000);
        LoadPDF(path);
        FitToPage();
        RenderPDF(ren);
    }
    EXPECT_FALSE(g_pdfNeedsRender) << "a page drawn in part is not drawn again and again";
    const std::string failure = "page 1 is drawn only in part: it asks for more work than a page may take";
    EXPECT_EQ(PageDrawFailure(g_page, 0), failure);
    g_pdfNeedsRender = true;
    RenderPDF(ren);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(failure), std::string::npos) << text;
    EXPECT_EQ(text.find(failure), text.rfind(failure)) << "said once";
    flog_init("");
}

// The window as the texture shows it, 0xRRGGBB per pixel.
std::vector<uint32_t> WindowPixels() {
    SDL_RenderClear(ren);
    SDL_RenderCopy(ren, g_texture, nullptr, nullptr);
    std::vector<uint32_t> pixels(1280 * 720);
    SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), 1280 * 4);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// The engine's own raster of the whole window at the current view, drawn wider than the window as
// the engine rounds edges near its clip differently.
std::vector<uint32_t> EngineRaster() {
    const int g = 64;
    FPDF_BITMAP bitmap = FPDFBitmap_Create(1280 + 2 * g, 720 + 2 * g, 1);
    FPDFBitmap_FillRect(bitmap, 0, 0, 1280 + 2 * g, 720 + 2 * g, 0xFFFFFFFF);
    const PageRenderBox box = GetPageRenderBox();
    FPDF_RenderPageBitmap(bitmap, g_page, box.start_x + g, box.start_y + g, box.size_x, box.size_y, box.rotate, 0x403);
    std::vector<uint32_t> pixels(1280 * 720);
    const auto* drawn = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bitmap));
    for (int y = 0; y < 720; ++y) std::memcpy(&pixels[y * 1280], drawn + ((y + g) * (1280 + 2 * g) + g) * 4, 1280 * 4);
    FPDFBitmap_Destroy(bitmap);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

// The largest difference of one colour channel between two images.
int LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return largest;
}

TEST_F(RenderTest, PageSlowToDrawIsShownAsFarAsItGotAndFinishedWithoutInput) {
    // Rows of rectangles and a text: 61 operations that draw.
    TestPage page;
    for (int i = 0; i < 60; ++i)
        page.ops += std::to_string(i % 2) + " 0 0 rg " + std::to_string(40 + 8 * i) + " 100 6 600 re f\n";
    page.texts = {{60, 740, 24, "LAST"}};
    LoadPDF(WriteTestPdf("render_slow.pdf", {page}));
    FitToPage();
    RenderFrame();
    const std::vector<uint32_t> atOnce = WindowPixels();

    // A frame draws no longer than 0 ms: every frame draws one operation and pauses.
    ForgetPageRaster();
    g_frameDrawMs = 0;
    int frames = 0;
    std::vector<uint32_t> first;
    do {
        g_pdfNeedsRender = PageRasterStale();
        RenderPDF(ren);
        if (++frames == 1) first = WindowPixels();
    } while (PageRasterStale() && frames < 1000);
    EXPECT_EQ(frames, 61);
    EXPECT_NE(first, atOnce) << "the first frame shows the page as far as it got";
    EXPECT_NE(std::count(first.begin(), first.end(), 0x000000u), 0) << "the first rectangle";
    EXPECT_EQ(WindowPixels(), atOnce) << "and the last the page drawn whole";
    EXPECT_EQ(PageDrawFailure(g_page, 0), "");

    // In tiles, with a pan while a tile's drawing is paused that takes the tile out of the window:
    // the drawing there is given up and the tiles the window shows end as if drawn at once.
    g_zoom = 3.7f;
    g_offsetX = -100.0f;
    g_offsetY = -50.0f;
    for (frames = 0; frames < 3; ++frames) {
        g_pdfNeedsRender = PageRasterStale();
        RenderPDF(ren);
    }
    g_offsetX -= 1500.0f;
    for (frames = 0; PageRasterStale() && frames < 10000; ++frames) {
        g_pdfNeedsRender = PageRasterStale();
        RenderPDF(ren);
    }
    const std::vector<uint32_t> inTiles = WindowPixels();
    ForgetPageRaster();
    g_frameDrawMs = 250;
    RenderFrame();
    EXPECT_TRUE(inTiles == WindowPixels());
}

TEST_F(RenderTest, PannedRasterEqualsAFreshRasterAtTheNewOffset) {
    // Slanted wires and labels: anti-aliased edges show any shift of the drawing.
    TestPage sheet;
    sheet.width = 1191;
    sheet.height = 842;
    for (int i = 0; i < 400; ++i) {
        const int x = 20 + (i * 37) % 1150, y = 20 + (i * 53) % 800;
        sheet.ops += "0.6 w " + std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 17) + ".3 " +
                     std::to_string(y + 9) + ".7 l S\n";
        if (i % 4 == 0) sheet.texts.push_back({float(x) + 0.37f, float(y) + 0.61f, 5.5f, "R" + std::to_string(i)});
    }
    LoadPDF(WriteTestPdf("render_pan.pdf", {sheet}));
    struct Step {
        float dx, dy;
    };
    // Small steps inside what is drawn, steps that reveal new area, the page leaving the window.
    const Step steps[] = {{3, 2}, {-7, 0}, {1, -1}, {300, -200}, {-40, 25}, {-2000, 600}, {1500, -400}, {0, 0}};
    // The whole page in one piece, and in tiles.
    for (float zoom : {0.8f, 3.7f}) {
        for (int rotation : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << ", zoom " << zoom);
            g_rotation = rotation;
            g_zoom = zoom;
            g_offsetX = -123.4f;
            g_offsetY = 41.7f;
            RenderFrame();
            for (const Step& step : steps) {
                SCOPED_TRACE(testing::Message() << "after a pan by " << step.dx << ", " << step.dy);
                g_offsetX += step.dx;
                g_offsetY += step.dy;
                RenderFrame();
                const std::vector<uint32_t> panned = WindowPixels();
                ForgetPageRaster();
                RenderFrame();
                ASSERT_TRUE(panned == WindowPixels());
                // And in place: rounding near a tile's clip moves an edge pixel by a few levels, a piece
                // drawn a pixel off would change it by most of a line's contrast.
                EXPECT_LE(LargestChannelDifference(panned, EngineRaster()), 40);
            }
        }
    }
    g_rotation = 0;
}

TEST_F(RenderTest, RasterFollowsAWindowSizeChangeNotYetSeen) {
    LoadPDF(WriteTestPdf("render_resize.pdf", {TestPage{}}));
    RenderFrame();
    SDL_SetWindowSize(win, 800, 600);  // no event handled: the texture is still 1280 by 720
    RenderFrame();
    EXPECT_EQ(PageTextureSize().x, 800);
    EXPECT_EQ(PageTextureSize().y, 600);
    SDL_SetWindowSize(win, 1280, 720);
    RecreatePageTexture(win, ren);
}

// The texture is stale exactly when it does not show the current view, whatever changed it.
TEST_F(RenderTest, RasterIsStaleAfterEveryChangeOfTheView) {
    const std::string twoPages = WriteTestPdf("render_stale.pdf", {TestPage{}, TestPage{}});
    const struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
        bool stale;
    } cases[] = {
        {"nothing", [] {}, [] {}, false},
        {"the same page made current", [] { LoadPage(g_currentPageIdx); }, [] {}, false},
        {"a page out of range", [] { LoadPage(5); }, [] {}, false},
        {"zoom", [] { ApplyZoom(1.2f); }, [] {}, true},
        {"pan across", [] { g_offsetX += 1; }, [] {}, true},
        {"pan down", [] { g_offsetY -= 1; }, [] {}, true},
        {"a fit", [] { FitToWidth(); }, [] {}, true},
        {"rotation", [] { ExecuteIntent(RotateCW); }, [] { g_rotation = 0; }, true},
        {"page", [] { ExecuteIntent(PageNext); }, [] {}, true},
        {"window units", [] { g_winW = 1000; }, [] { g_winW = 1280; }, true},
        {"window pixels", [] { SDL_SetWindowSize(win, 800, 600); }, [] { SDL_SetWindowSize(win, 1280, 720); }, true},
        {"a new texture", [] { RecreatePageTexture(win, ren); }, [] {}, true},
        {"document closed", [] { CloseCurrentPDF(); }, [] {}, true},
        // Nothing of the view differs but the document, whose handles may be the closed one's again.
        {"document opened again", [&twoPages] { LoadPDF(twoPages); }, [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPDF(twoPages);
        RenderFrame();
        c.change();
        EXPECT_EQ(PageRasterStale(), c.stale);
        RenderFrame();
        c.undo();
    }
}

TEST_F(RenderTest, HitQuadsAndColours) {
    LoadPDF(WriteTestPdf("render_plain.pdf", {TestPage{}}));
    g_zoom = 1;
    g_offsetX = g_offsetY = 0;
    ImVec2 quad[4];
    HitOverlayQuad(FS_RECTF{100, 700, 150, 690}, quad);
    const ImVec2 want[4] = {PDFToScreen(98.5f, 701.5f), PDFToScreen(151.5f, 701.5f), PDFToScreen(151.5f, 688.5f),
                            PDFToScreen(98.5f, 688.5f)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[i].x, want[i].x);
        EXPECT_EQ(quad[i].y, want[i].y);
    }
    EXPECT_NEAR(quad[0].x, 98.5, 1);
    EXPECT_NEAR(quad[0].y, 792 - 701.5, 1);

    g_hits = {SearchHit{0, {10, 20, 30, 10}}, SearchHit{0, {40, 20, 60, 10}}, SearchHit{0, {70, 20, 90, 10}},
              SearchHit{1, {70, 20, 90, 10}}};
    g_currentHitIdx = 1;
    EXPECT_EQ(HitOverlayColour(1), IM_COL32(255, 100, 0, 160));
    EXPECT_EQ(HitOverlayColour(0), IM_COL32(255, 100, 0, 0x4B));
    g_highlightColour = IM_COL32(0, 0, 255, 255);
    EXPECT_EQ(HitOverlayColour(2), IM_COL32(0, 0, 255, 0x4B));

    // Three filled quads on this page plus one outline; the hit on page 1 is not drawn.
    const int before = BackgroundVertices();
    RenderPDF(ren);
    const int withOutline = BackgroundVertices() - before;
    g_currentHitIdx = 3;
    const int before2 = BackgroundVertices();
    RenderPDF(ren);
    const int withoutOutline = BackgroundVertices() - before2;
    EXPECT_GT(withoutOutline, 0);
    EXPECT_GT(withOutline, withoutOutline);
}

TEST_F(RenderTest, PulseRunsForOneHundredMilliseconds) {
    LoadPDF(WriteTestPdf("render_pulse.pdf", {TestPage{}}));
    g_pulse.rects = {FS_RECTF{100, 700, 110, 690}};
    g_pulse.startTicks = 1000;
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    int before = dl->VtxBuffer.Size;
    RenderPulseAt(1099, dl);
    EXPECT_GT(dl->VtxBuffer.Size, before);
    before = dl->VtxBuffer.Size;
    RenderPulseAt(1100, dl);
    EXPECT_GT(dl->VtxBuffer.Size, before);
    before = dl->VtxBuffer.Size;
    RenderPulseAt(1101, dl);
    EXPECT_EQ(dl->VtxBuffer.Size, before);
    EXPECT_TRUE(g_pulse.rects.empty());
    EXPECT_EQ(g_pulse.startTicks, 1000u);

    // Never started: nothing drawn, the rectangles stay.
    g_pulse.rects = {FS_RECTF{100, 700, 110, 690}};
    g_pulse.startTicks = 0;
    RenderPulseAt(5, dl);
    EXPECT_EQ(dl->VtxBuffer.Size, before);
    EXPECT_EQ(g_pulse.rects.size(), 1u);
}

TEST_F(RenderTest, PulseRectangleIsNormalisedAtEveryRotation) {
    LoadPDF(WriteTestPdf("render_turn.pdf", {TestPage{}}));
    g_pulse.rects = {FS_RECTF{100, 700, 140, 690}};
    g_pulse.startTicks = 1;
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        g_rotation = rotation;
        FitToPage();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        const int first = dl->VtxBuffer.Size;
        RenderPulseAt(2, dl);
        ASSERT_GT(dl->VtxBuffer.Size, first);
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (int i = first; i < dl->VtxBuffer.Size; ++i) {
            minX = std::min(minX, dl->VtxBuffer[i].pos.x);
            maxX = std::max(maxX, dl->VtxBuffer[i].pos.x);
            minY = std::min(minY, dl->VtxBuffer[i].pos.y);
            maxY = std::max(maxY, dl->VtxBuffer[i].pos.y);
        }
        // The flash covers the character's screen box plus the 5-unit margin on every side.
        const ImVec2 a = PDFToScreen(100, 700), b = PDFToScreen(140, 690);
        EXPECT_NEAR(minX, std::min(a.x, b.x) - 5, 1);
        EXPECT_NEAR(maxX, std::max(a.x, b.x) + 5, 1);
        EXPECT_NEAR(minY, std::min(a.y, b.y) - 5, 1);
        EXPECT_NEAR(maxY, std::max(a.y, b.y) + 5, 1);
    }
}

}  // namespace
