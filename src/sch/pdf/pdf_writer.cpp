// PDF writer: one page per sheet, fills under strokes under texts (in the fonts of pdf_fonts.h),
// assembled in memory by the engine and written to disk in one go.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pdf_fonts.h"
#include "file-io.h"
#include "flog.h"
#include "fpdf.h"
#include "kit/kit.h"
#include "sch.h"

namespace sch {

namespace {

// Save sink: the engine hands back the record's address, so the record must come first.
struct StringWriter {
    FPDF_FILEWRITE sink;
    std::string bytes;
};

int WriteBlock(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    auto* writer = reinterpret_cast<StringWriter*>(self);
    // Called from inside the engine's C code: no exception may unwind through it.
    try {
        writer->bytes.append(static_cast<const char*>(data), size);
    } catch (...) {
        return 0;
    }
    return 1;
}

// The text's matrix: it runs from origin at the item's angle, counter-clockwise.
void SetTextTransform(FPDF_PAGEOBJECT object, const TextItem& item, Point origin) {
    const double a = item.rotation * kDegToRadExact;
    const FS_MATRIX m{static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)),
                      static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a)), origin.x, origin.y};
    FPDFPageObj_SetMatrix(object, &m);
}

// One line of an item's text from origin: one text object per run of one font, each starting where
// the previous one's advance ends.
void DrawText(FPDF_DOCUMENT pdf, const TextFonts& fonts, FPDF_PAGE page, const TextItem& item, std::string_view line,
              Point origin) {
    const double a = item.rotation * kDegToRadExact;
    double advance = 0;  // points along the baseline
    const std::vector<TextRun> runs = SplitTextRuns(fonts, line);
    for (size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        FPDF_PAGEOBJECT text = FPDFPageObj_CreateTextObj(pdf, run.font, item.size);
        if (!text) continue;
        FPDFText_SetText(text, run.units.data());
        FPDFPageObj_SetFillColor(text, item.color.r, item.color.g, item.color.b, item.color.a);
        const Point runOrigin{static_cast<float>(origin.x + advance * std::cos(a)),
                              static_cast<float>(origin.y + advance * std::sin(a))};
        SetTextTransform(text, item, runOrigin);
        FPDFPage_InsertObject(page, text);
        if (r + 1 == runs.size()) break;  // only a following run needs the advance
        for (char32_t c : run.characters) {
            float width = 0;
            if (FPDFFont_GetGlyphWidth(run.font, c, item.size, &width)) advance += width;
        }
    }
}

FPDF_PAGEOBJECT NewPath(std::span<const Point> points) {
    FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(points[0].x, points[0].y);
    if (!path) return nullptr;
    for (size_t i = 1; i < points.size(); ++i) FPDFPath_LineTo(path, points[i].x, points[i].y);
    return path;
}

void DrawSheet(FPDF_DOCUMENT pdf, const TextFonts& fonts, FPDF_PAGE page, const Sheet& sheet) {
    for (const Fill& fill : sheet.fills) {
        if (fill.points.size() < 3) continue;
        FPDF_PAGEOBJECT path = NewPath(fill.points);
        if (!path) continue;
        FPDFPath_Close(path);
        FPDFPageObj_SetFillColor(path, fill.color.r, fill.color.g, fill.color.b, fill.color.a);
        FPDFPath_SetDrawMode(path, FPDF_FILLMODE_WINDING, 0);
        FPDFPage_InsertObject(page, path);
    }
    for (const Stroke& stroke : sheet.strokes) {
        if (stroke.points.size() < 2) continue;
        FPDF_PAGEOBJECT path = NewPath(stroke.points);
        if (!path) continue;
        FPDFPageObj_SetStrokeColor(path, stroke.color.r, stroke.color.g, stroke.color.b, stroke.color.a);
        FPDFPageObj_SetStrokeWidth(path, stroke.width);
        FPDFPath_SetDrawMode(path, FPDF_FILLMODE_NONE, 1);
        FPDFPage_InsertObject(page, path);
    }
    for (const TextItem& item : sheet.texts) {
        if (item.text.empty()) continue;
        // A text holding line breaks is drawn as lines one below the other, each line that many line
        // pitches below the item's pos, across the baseline.
        const std::vector<std::string_view> lines = TextLines(item.text);
        const double a = item.rotation * kDegToRadExact;
        for (size_t line = 0; line < lines.size(); ++line) {
            if (lines[line].empty()) continue;
            const double drop = static_cast<double>(line) * kLinePitch * item.size;
            const Point origin{static_cast<float>(item.pos.x + drop * std::sin(a)),
                               static_cast<float>(item.pos.y - drop * std::cos(a))};
            DrawText(pdf, fonts, page, item, lines[line], origin);
        }
    }
}

// Closes the document on every way out, an exception included.
struct DocumentCloser {
    FPDF_DOCUMENT doc;
    ~DocumentCloser() {
        if (doc) FPDF_CloseDocument(doc);
    }
};

// Writes all bytes and closes; on any failure the partial file is removed, so nobody opens a
// truncated PDF, and the system's reason is logged (a full disk shows as such). No symbolic link
// is followed at the name.
bool WriteFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : WriteAll(fd, bytes.data(), bytes.size());
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    flog("%s:%d: schematic: cannot write %s: %s\n", FLOG_HERE, path.c_str(), std::strerror(error));
    if (fd >= 0) ::unlink(path.c_str());
    return false;
}

bool UsablePageSize(const Sheet& sheet) {
    return std::isfinite(sheet.width) && std::isfinite(sheet.height) && sheet.width > 0 && sheet.height > 0;
}

}  // namespace

bool EmitPDF(const SchDoc& doc, const std::string& pdfPath) {
    if (doc.sheets.empty()) return false;
    DocumentCloser pdf{FPDF_CreateNewDocument()};
    if (!pdf.doc) return false;
    TextFonts fonts;
    if (!LoadTextFonts(pdf.doc, doc, fonts)) return false;

    int pages = 0;
    for (size_t i = 0; i < doc.sheets.size(); ++i) {
        const Sheet& sheet = doc.sheets[i];
        // A page of no size or of a non-finite size cannot be drawn: that sheet is left out.
        if (!UsablePageSize(sheet)) continue;
        FPDF_PAGE page = FPDFPage_New(pdf.doc, static_cast<int>(i), sheet.width, sheet.height);
        if (!page) continue;
        DrawSheet(pdf.doc, fonts, page, sheet);
        FPDFPage_GenerateContent(page);
        FPDF_ClosePage(page);
        ++pages;
    }
    // A file without pages is no document to show.
    if (pages == 0) return false;

    StringWriter writer{{1, WriteBlock}, {}};
    const FPDF_BOOL saved = FPDF_SaveAsCopy(pdf.doc, &writer.sink, 4);
    FPDF_CloseDocument(pdf.doc);
    pdf.doc = nullptr;
    if (!saved) return false;
    return WriteFile(pdfPath, writer.bytes);
}

}  // namespace sch
