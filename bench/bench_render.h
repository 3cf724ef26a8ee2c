// A page drawn as the viewer shows it, for the benchmarks that time rasters: fitted into a 1280 by 720
// window, or a tile of it zoomed in.
#pragma once

#include <algorithm>
#include <chrono>

#include "fpdf.h"

// The zoom (pixels per point) that fits the page into a 1280 by 720 window with 30 units of margin,
// as the viewer does.
inline double FitZoom(FPDF_PAGE page) {
    return std::min((1280 - 60) / FPDF_GetPageWidth(page), (720 - 60) / FPDF_GetPageHeight(page));
}

// The pause of a drawing in several calls: each call draws for a frame's drawing time, as the viewer's.
struct FramePause {
    IFSDK_PAUSE pause{1, &FramePause::Over, nullptr};
    std::chrono::steady_clock::time_point deadline;
    void Start() { deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250); }
    static FPDF_BOOL Over(IFSDK_PAUSE* self) {
        return std::chrono::steady_clock::now() >= reinterpret_cast<FramePause*>(self)->deadline;
    }
};

// Draws the page into the bitmap in the given device box until the engine has finished it, a frame's
// time at a call, as the viewer goes on drawing in the frames that follow; why it fell short
// (FPDF_PAGEWORK_DONE when it did not).
inline int DrawUntilFinished(FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY, int sizeX, int sizeY) {
    FramePause frame;
    frame.Start();
    int status = FPDF_RenderPageBitmap_Start(bitmap, page, startX, startY, sizeX, sizeY, 0,
                                             FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE, &frame.pause);
    while (status == FPDF_RENDER_TOBECONTINUED) {
        frame.Start();
        status = FPDF_RenderPage_Continue(page, &frame.pause);
    }
    FPDF_RenderPage_Close(page);
    return FPDF_GetRenderFailure(page);
}

// Renders the page fitted into the window; why the drawing fell short.
inline int RenderFitted(FPDF_PAGE page) {
    const double w = FPDF_GetPageWidth(page), h = FPDF_GetPageHeight(page), zoom = FitZoom(page);
    FPDF_BITMAP bitmap = FPDFBitmap_Create(1280, 720, 1);
    FPDFBitmap_FillRect(bitmap, 0, 0, 1280, 720, 0xFFFFFFFF);
    const int failure = DrawUntilFinished(bitmap, page, int((1280 - w * zoom) / 2), int((720 - h * zoom) / 2),
                                          int(w * zoom), int(h * zoom));
    FPDFBitmap_Destroy(bitmap);
    return failure;
}

// The zoom of the tile RenderZoomedTile draws, in times the fit.
constexpr int kTileZoom = 8;

// Renders a 512-pixel tile from the middle of the page at kTileZoom times the fitted zoom; why the
// drawing fell short.
inline int RenderZoomedTile(FPDF_PAGE page) {
    const double zoom = kTileZoom * FitZoom(page);
    const int sizeX = int(FPDF_GetPageWidth(page) * zoom), sizeY = int(FPDF_GetPageHeight(page) * zoom);
    FPDF_BITMAP bitmap = FPDFBitmap_Create(512, 512, 1);
    FPDFBitmap_FillRect(bitmap, 0, 0, 512, 512, 0xFFFFFFFF);
    const int failure = DrawUntilFinished(bitmap, page, -(sizeX - 512) / 2, -(sizeY - 512) / 2, sizeX, sizeY);
    FPDFBitmap_Destroy(bitmap);
    return failure;
}
