// A page drawn as the viewer shows it, for the benchmarks that time rasters.
#pragma once

#include <algorithm>

#include "fpdf.h"

// Renders a page fitted into a 1280 by 720 window with 30 units of margin, as the viewer does.
inline void RenderFitted(FPDF_PAGE page) {
    const double w = FPDF_GetPageWidth(page), h = FPDF_GetPageHeight(page);
    const double zoom = std::min((1280 - 60) / w, (720 - 60) / h);
    FPDF_BITMAP bitmap = FPDFBitmap_Create(1280, 720, 1);
    FPDFBitmap_FillRect(bitmap, 0, 0, 1280, 720, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bitmap, page, int((1280 - w * zoom) / 2), int((720 - h * zoom) / 2), int(w * zoom),
                          int(h * zoom), 0, FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE);
    FPDFBitmap_Destroy(bitmap);
}
