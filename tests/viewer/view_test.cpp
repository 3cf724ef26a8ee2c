// The view transform: fits, zoom about the centre and about the mouse, the device box and the
// page/window mapping at every rotation, and the window operations.
#include <cmath>
#include <limits>

#include "viewer_fixture.h"

namespace {

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        static const std::string letter = WriteTestPdf("view_letter.pdf", {TestPage{}});
        LoadPDF(letter);
        ASSERT_NE(g_page, nullptr);
    }
};

TEST_F(ViewTest, FitsOfALetterPageAtBothRotations) {
    struct Case {
        const char* name;
        int rotation;
        void (*fit)();
        float zoom, offsetX, offsetY;  // offsets start at (7, 9)
    } cases[] = {
        {"width", 0, FitToWidth, 1240.0f / 612, 20, 9},
        {"height", 0, FitToHeight, 680.0f / 792, 7, 20},
        {"page", 0, FitToPage, 660.0f / 792, 385, 30},
        // At a quarter turn the displayed page is 792 wide and 612 high.
        {"width turned", 1, FitToWidth, 1240.0f / 792, 20, 9},
        {"height turned", 1, FitToHeight, 680.0f / 612, 7, 20},
        {"page turned", 1, FitToPage, 660.0f / 612, 212.94f, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_rotation = c.rotation;
        g_offsetX = 7;
        g_offsetY = 9;
        c.fit();
        EXPECT_NEAR(g_zoom, c.zoom, 1e-5);
        EXPECT_NEAR(g_offsetX, c.offsetX, 0.01);
        EXPECT_NEAR(g_offsetY, c.offsetY, 0.01);
    }
}

TEST_F(ViewTest, FitsInATinyWindowKeepAPositiveZoom) {
    g_winW = 10;
    g_winH = 10;
    for (void (*fit)() : {FitToWidth, FitToHeight, FitToPage}) {
        fit();
        EXPECT_GT(g_zoom, 0.0f);
        EXPECT_TRUE(std::isfinite(g_zoom));
    }
}

TEST_F(ViewTest, FitsWithoutAPageDoNothing) {
    CloseCurrentPDF();
    g_zoom = 3;
    FitToPage();
    FitToWidth();
    FitToHeight();
    EXPECT_EQ(g_zoom, 3);
}

TEST_F(ViewTest, ResetTurnsUprightAndFits) {
    g_rotation = 3;
    ResetViewDefaults();
    EXPECT_EQ(g_rotation, 0);
    EXPECT_NEAR(g_zoom, 660.0f / 792, 1e-5);
}

TEST_F(ViewTest, ZoomAboutTheWindowCentre) {
    struct Case {
        float zoom, factor, wantZoom;
    } cases[] = {
        {1.0f, 1.2f, 1.2f},
        {9.0f, 1.2f, 10.0f},      // clamped at 10
        {0.11f, 0.8333f, 0.1f},   // clamped at 0.1
        {30.0f, 0.8333f, 10.0f},  // beyond 10 after the wheel: zooming out goes to the limit
        {30.0f, 1.2f, 30.0f},     // and zooming in keeps it, never shrinks
        {0.05f, 1.2f, 0.1f},      // below 0.1 after a fit: zooming in goes to the limit
        {0.05f, 0.8333f, 0.05f},  // and zooming out keeps it, never grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        g_zoom = c.zoom;
        g_offsetX = 385;
        g_offsetY = 30;
        ApplyZoom(c.factor);
        EXPECT_NEAR(g_zoom, c.wantZoom, 1e-5);
        // The page point under the window centre stays there, with the ratio actually applied.
        const float r = c.wantZoom / c.zoom;
        EXPECT_NEAR(g_offsetX, 640 - (640 - 385) * r, 1e-3);
        EXPECT_NEAR(g_offsetY, 360 - (360 - 30) * r, 1e-3);
    }
    g_zoom = 1;
    g_offsetX = 385;
    g_offsetY = 30;
    ApplyZoom(1.2f);
    EXPECT_NEAR(g_offsetX, 334, 1e-3);
    EXPECT_NEAR(g_offsetY, -36, 1e-3);
}

TEST_F(ViewTest, DeviceBoxAtPixelScaleTwo) {
    g_zoom = 1;
    g_offsetX = 20.7f;
    g_offsetY = 10.2f;
    g_rotation = 0;
    PageRenderBox box = PageRenderBoxFor(612, 792, 2.0f);
    EXPECT_EQ(box.start_x, 41);
    EXPECT_EQ(box.start_y, 20);
    EXPECT_EQ(box.size_x, 1224);
    EXPECT_EQ(box.size_y, 1584);
    g_rotation = 1;
    box = PageRenderBoxFor(612, 792, 2.0f);
    EXPECT_EQ(box.rotate, 1);
    EXPECT_EQ(box.size_x, 1584);
    EXPECT_EQ(box.size_y, 1224);
    g_rotation = 2;
    box = PageRenderBoxFor(612, 792, 2.0f);
    EXPECT_EQ(box.rotate, 2);
    EXPECT_EQ(box.size_x, 1224);
    // Huge or non-finite view numbers give clamped boxes, never undefined conversions.
    g_offsetX = 1e30f;
    g_offsetY = std::numeric_limits<float>::quiet_NaN();
    box = PageRenderBoxFor(612, 792, 1.0f);
    EXPECT_GT(box.start_x, 2000000000);
    EXPECT_EQ(box.start_y, 0);
}

TEST_F(ViewTest, NoWindowOrPageMapsToTheCorner) {
    const SharedWindowSetAside noWindow;
    const PageRenderBox box = GetPageRenderBox();
    EXPECT_EQ(box.size_x, 0);
    EXPECT_EQ(box.size_y, 0);
    EXPECT_EQ(PDFToScreen(100, 100).x, 0);
    EXPECT_EQ(ScreenToPDF(100, 100).y, 0);
}

TEST_F(ViewTest, ScreenToPdfInvertsPdfToScreenAtEveryRotation) {
    OpenTestWindow();
    const ImVec2 points[] = {{100, 700}, {306, 396}, {500, 50}, {0, 0}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        g_rotation = rotation;
        FitToPage();
        for (const ImVec2& p : points) {
            SCOPED_TRACE(testing::Message() << "rotation " << rotation << " point " << p.x << "," << p.y);
            const ImVec2 s = PDFToScreen(p.x, p.y);
            const ImVec2 back = ScreenToPDF(s.x, s.y);
            // One pixel is 1/zoom points.
            EXPECT_NEAR(back.x, p.x, 1.0 / g_zoom + 0.01);
            EXPECT_NEAR(back.y, p.y, 1.0 / g_zoom + 0.01);
        }
    }
    // Upright, the page's top-left corner lies at the offsets and y grows downwards.
    g_rotation = 0;
    FitToPage();
    const ImVec2 topLeft = PDFToScreen(0, 792);
    EXPECT_NEAR(topLeft.x, 385, 1);
    EXPECT_NEAR(topLeft.y, 30, 1);
    // A quarter turn clockwise puts the page's bottom-left corner at the top-left.
    g_rotation = 1;
    FitToPage();
    const ImVec2 corner = PDFToScreen(0, 0);
    EXPECT_NEAR(corner.x, g_offsetX, 1);
    EXPECT_NEAR(corner.y, g_offsetY, 1);
}

TEST_F(ViewTest, WheelZoomFactorsLimitsAndFixedPoint) {
    // Fit for the whole letter page in 1280 by 720 without margins: 720/792; the lower limit is half.
    const float lower = 0.5f * 720.0f / 792.0f;
    struct Case {
        float zoom, wheel, want;
    } cases[] = {
        {1.0f, 1.0f, 1.15f},  {1.0f, -1.0f, 0.85f}, {2.0f, 20.0f, 6.0f},
        {5.0f, -10.0f, 1.0f}, {1.0f, -10.0f, lower}, {20.0f, 20.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.wheel);
        g_zoom = c.zoom;
        g_offsetX = 100;
        g_offsetY = -50;
        const float mx = 640, my = 360;
        const float pageX = (mx - g_offsetX) / g_zoom, pageY = (my - g_offsetY) / g_zoom;
        WheelZoom(c.wheel, mx, my);
        EXPECT_NEAR(g_zoom, c.want, 1e-4);
        EXPECT_NEAR((mx - g_offsetX) / g_zoom, pageX, 1e-2);
        EXPECT_NEAR((my - g_offsetY) / g_zoom, pageY, 1e-2);
    }
    // Without a page the wheel does nothing.
    CloseCurrentPDF();
    g_zoom = 1;
    WheelZoom(1.0f, 0, 0);
    EXPECT_EQ(g_zoom, 1.0f);
}

TEST_F(ViewTest, ResizeWindowKeepsTheViewAndRebuildsTheTexture) {
    {
        const SharedWindowSetAside noWindow;
        ResizeProgramWindow(800, 600, win, ren);
        EXPECT_EQ(g_winW, 1280);
    }

    OpenTestWindow();
    g_zoom = 1.5f;
    g_offsetX = 12;
    ResizeProgramWindow(800, 600, win, ren);
    EXPECT_EQ(g_winW, 800);
    EXPECT_EQ(g_winH, 600);
    EXPECT_EQ(g_zoom, 1.5f);
    EXPECT_EQ(g_offsetX, 12);
    EXPECT_EQ(PageTextureSize().x, 800);
    EXPECT_EQ(PageTextureSize().y, 600);
    ResizeProgramWindow(1280, 720, win, ren);
}

}  // namespace
