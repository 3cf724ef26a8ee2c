// Small PDFs with texts at known places, built with the engine's writing calls, for the tests of the
// request interpreter and the compound search.
#pragma once

#include "fpdf.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct PlacedText {
    int page;
    float x, y;  // baseline start, PDF points
    std::string text;
};

// Writes a PDF of pageCount pages of 612 by 792 points with the texts in 12-point Helvetica.
// The engine must be initialised. False when the file could not be written.
inline bool WriteTextPdf(const std::filesystem::path& path, int pageCount, const std::vector<PlacedText>& texts) {
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    if (!doc) return false;
    FPDF_FONT font = FPDFText_LoadStandardFont(doc, "Helvetica");
    std::vector<std::vector<const PlacedText*>> byPage(pageCount > 0 ? pageCount : 0);
    for (const PlacedText& t : texts)
        if (t.page >= 0 && t.page < pageCount) byPage[t.page].push_back(&t);
    for (int i = 0; i < pageCount; ++i) {
        FPDF_PAGE page = FPDFPage_New(doc, i, 612, 792);
        for (const PlacedText* placed : byPage[i]) {
            const PlacedText& t = *placed;
            FPDF_PAGEOBJECT obj = FPDFPageObj_CreateTextObj(doc, font, 12);
            std::vector<unsigned short> wide(t.text.begin(), t.text.end());
            wide.push_back(0);
            FPDFText_SetText(obj, wide.data());
            FS_MATRIX m{1, 0, 0, 1, t.x, t.y};
            FPDFPageObj_SetMatrix(obj, &m);
            FPDFPage_InsertObject(page, obj);
        }
        FPDFPage_GenerateContent(page);
        FPDF_ClosePage(page);
    }
    struct FileSink : FPDF_FILEWRITE {
        FILE* file;
    } sink;
    sink.version = 1;
    sink.file = fopen(path.c_str(), "wb");
    sink.WriteBlock = [](FPDF_FILEWRITE* self, const void* data, unsigned long size) -> int {
        return fwrite(data, 1, size, static_cast<FileSink*>(self)->file) == size;
    };
    bool ok = sink.file && FPDF_SaveAsCopy(doc, &sink, 0);
    if (sink.file) ok = (fclose(sink.file) == 0) && ok;
    FPDF_CloseDocument(doc);
    return ok;
}
