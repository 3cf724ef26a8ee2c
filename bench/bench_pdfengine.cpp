// Figures of the PDF engine layer on documents it writes itself: writing a dense schematic-like page,
// opening a 300-page text document with all pages and text pages, searching all of it, and rasters
// at 1280 by 720. With mutool on the PATH, mutool's times on the same files are printed beside them.
// Usage: bench_pdfengine [file.pdf]   (a given file is measured as well)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_render.h"
#include "fpdf.h"

namespace {

// Steady-clock time in milliseconds as a double; the clock's epoch is arbitrary, so only
// differences between two calls mean anything.
double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double TimeMs(const std::function<void()>& work) {
    const double start = NowMs();
    work();
    return NowMs() - start;
}

// Sorts the run times and takes index size/2, so for an even count this is the upper of the two
// middle values (20 runs give index 10). Runs must be at least one, or the index is out of range.
double MedianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(TimeMs(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Append casts the FPDF_FILEWRITE pointer back to a Sink, which works because record is the first
// member and so shares the Sink's address.
struct Sink {
    FPDF_FILEWRITE record;
    std::string data;
};

// Each block the engine writes is appended to the string in memory; returning 1 reports the write
// as done.
int Append(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    reinterpret_cast<Sink*>(self)->data.append(static_cast<const char*>(data), size);
    return 1;
}

// Each char becomes one 16-bit unit, with a terminating zero as the engine's wide-string calls
// expect; that maps ASCII text one to one.
std::vector<unsigned short> Wide(const std::string& s) {
    std::vector<unsigned short> units(s.begin(), s.end());
    units.push_back(0);
    return units;
}

// A deterministic generator, so every run draws the same pages.
struct Random {
    // A fixed nonzero seed for a xorshift step; a state of zero would stay zero for ever.
    unsigned int state = 2463534242u;
    unsigned int Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Next() % 100000 gives 0 to 99999, so the result lies in [lo, hi) in steps of a
    // hundred-thousandth of the span.
    float Range(float lo, float hi) { return lo + (hi - lo) * float(Next() % 100000) / 100000.0f; }
};

void AddText(FPDF_DOCUMENT doc, FPDF_FONT font, FPDF_PAGE page, const std::string& text, float size, float x, float y) {
    FPDF_PAGEOBJECT object = FPDFPageObj_CreateTextObj(doc, font, size);
    FPDFText_SetText(object, Wide(text).data());
    // Unit scale with translation (x, y), so the text's origin sits at x, y in page points.
    const FS_MATRIX m{1, 0, 0, 1, x, y};
    FPDFPageObj_SetMatrix(object, &m);
    FPDFPage_InsertObject(page, object);
}

struct SheetCounts {
    int strokes, fills, texts;
};

// An A3 landscape sheet drawn like a schematic: wires with one bend, small filled pads, labels.
void DrawSheet(FPDF_DOCUMENT doc, FPDF_PAGE page, SheetCounts counts) {
    // A fresh generator per sheet, so equal counts draw equal sheets. Pads, wires and labels draw
    // from one stream in that order, so changing one count moves everything drawn after it.
    Random random;
    FPDF_FONT font = FPDFText_LoadStandardFont(doc, "Helvetica");
    for (int i = 0; i < counts.fills; ++i) {
        const float x = random.Range(20, 1150), y = random.Range(20, 800), w = random.Range(2, 20);
        FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(x, y);
        FPDFPath_LineTo(path, x + w, y);
        FPDFPath_LineTo(path, x + w, y + w);
        FPDFPath_LineTo(path, x, y + w);
        FPDFPath_Close(path);
        // Every tenth pad gets alpha 128, half transparent; the rest are opaque.
        FPDFPageObj_SetFillColor(path, 200, 60, 60, i % 10 == 0 ? 128 : 255);
        FPDFPath_SetDrawMode(path, FPDF_FILLMODE_WINDING, 0);
        FPDFPage_InsertObject(page, path);
    }
    for (int i = 0; i < counts.strokes; ++i) {
        // Each wire runs horizontally to bendX, then vertically by up to 30 points either way.
        const float x = random.Range(20, 1170), y = random.Range(20, 820), bendX = x + random.Range(-30, 30);
        FPDF_PAGEOBJECT path = FPDFPageObj_CreateNewPath(x, y);
        FPDFPath_LineTo(path, bendX, y);
        FPDFPath_LineTo(path, bendX, y + random.Range(-30, 30));
        FPDFPageObj_SetStrokeColor(path, 0, 0, 128, 255);
        FPDFPageObj_SetStrokeWidth(path, 0.5f);
        // Stroke only, no fill, so the wires are drawn as lines.
        FPDFPath_SetDrawMode(path, FPDF_FILLMODE_NONE, 1);
        FPDFPage_InsertObject(page, path);
    }
    for (int i = 0; i < counts.texts; ++i)
        AddText(doc, font, page, "R" + std::to_string(i) + " 10k", 6, random.Range(20, 1150), random.Range(20, 820));
}

std::string Save(FPDF_DOCUMENT doc) {
    // The record takes version 1 and Append as its block writer. When saving fails, an empty
    // string comes back.
    Sink sink{{1, Append}, {}};
    if (!FPDF_SaveAsCopy(doc, &sink.record, 4)) sink.data.clear();
    return sink.data;
}

// The time covers the whole write: creating the document, drawing, generating the content stream,
// saving to memory and closing.
std::string WriteSheet(SheetCounts counts, double* writeMs) {
    std::string bytes;
    *writeMs = TimeMs([&] {
        FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
        FPDF_PAGE page = FPDFPage_New(doc, 0, 1191, 842);
        DrawSheet(doc, page, counts);
        // The inserted objects only reach the page's content stream here; a page closed without
        // this would be saved without them.
        FPDFPage_GenerateContent(page);
        FPDF_ClosePage(page);
        bytes = Save(doc);
        FPDF_CloseDocument(doc);
    });
    return bytes;
}

// A 300-page text document: 50 lines of running words on each page.
std::string WriteManual(double* writeMs) {
    static const char* const kWords[] = {"the",    "voltage", "of",  "regulator", "output", "is",    "set",
                                         "by",     "divider", "and", "The",       "clock",  "input", "pin",
                                         "signal", "ground",  "net", "capacitor", "value",  "supply"};
    std::string bytes;
    *writeMs = TimeMs([&] {
        Random random;
        FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
        FPDF_FONT font = FPDFText_LoadStandardFont(doc, "Helvetica");
        for (int p = 0; p < 300; ++p) {
            FPDF_PAGE page = FPDFPage_New(doc, p, 612, 792);
            for (int line = 0; line < 50; ++line) {
                std::string text;
                while (text.size() < 80) text += std::string(kWords[random.Next() % std::size(kWords)]) + " ";
                // Lines are 14 points apart, from y = 750 down to 750 - 49 * 14 = 64 on the 50th.
                AddText(doc, font, page, text, 9, 50, 750 - line * 14.0f);
            }
            FPDFPage_GenerateContent(page);
            FPDF_ClosePage(page);
        }
        bytes = Save(doc);
        FPDF_CloseDocument(doc);
    });
    return bytes;
}

struct Loaded {
    FPDF_DOCUMENT doc = nullptr;
    std::vector<FPDF_PAGE> pages;
    std::vector<FPDF_TEXTPAGE> texts;
};

// Opens the document and, for each page, the page and its text page. Both vectors grow together,
// so index i in each belongs to page i.
Loaded LoadAll(const std::string& path) {
    Loaded loaded;
    loaded.doc = FPDF_LoadDocument(path.c_str(), nullptr);
    const int n = FPDF_GetPageCount(loaded.doc);
    for (int i = 0; i < n; ++i) {
        loaded.pages.push_back(FPDF_LoadPage(loaded.doc, i));
        loaded.texts.push_back(FPDFText_LoadPage(loaded.pages.back()));
    }
    return loaded;
}

// Each text page is closed before its page. Resetting to empty lets the caller assign a new
// LoadAll result or call this again.
void CloseAll(Loaded& loaded) {
    for (size_t i = 0; i < loaded.pages.size(); ++i) {
        FPDFText_ClosePage(loaded.texts[i]);
        FPDF_ClosePage(loaded.pages[i]);
    }
    FPDF_CloseDocument(loaded.doc);
    loaded = {};
}

// Counts rectangles, not matches: a match split across lines or runs can give several. Flags 0 and
// start index 0 are passed on each page.
int SearchAll(const Loaded& loaded, const char* query) {
    int hits = 0;
    const std::vector<unsigned short> wide = Wide(query);
    for (FPDF_TEXTPAGE text : loaded.texts) {
        FPDF_SCHHANDLE search = FPDFText_FindStart(text, wide.data(), 0, 0);
        while (FPDFText_FindNext(search))
            hits += FPDFText_CountRects(text, FPDFText_GetSchResultIndex(search), FPDFText_GetSchCount(search));
        FPDFText_FindClose(search);
    }
    return hits;
}

// Times one shell command (mutool), or a negative number when it fails.
double ShellMs(const std::string& command) {
    int status = 0;
    const double ms = TimeMs([&] { status = std::system(command.c_str()); });
    return status == 0 ? ms : -1;
}

// `command -v` exits 0 only when mutool is found on the PATH.
bool HaveMutool() { return std::system("command -v mutool >/dev/null 2>&1") == 0; }

void MeasureDocument(const std::string& label, const std::string& path, const char* query, bool mutool) {
    std::printf("%s: %s\n", label.c_str(), path.c_str());
    Loaded loaded;
    // Every run after the first also pays for closing the previous load. The last load stays open
    // for the search and raster steps below.
    const double openMs = MedianMs(5, [&] {
        CloseAll(loaded);
        loaded = LoadAll(path);
    });
    size_t chars = 0;
    // A negative character count from the engine is clamped to zero.
    for (FPDF_TEXTPAGE text : loaded.texts) chars += size_t(std::max(0, FPDFText_CountChars(text)));
    std::printf("  open + %zu pages + text pages (%zu chars): %.1f ms median of 5\n", loaded.pages.size(), chars,
                openMs);
    if (mutool)
        std::printf("  mutool draw -F txt of the whole file:        %.1f ms\n",
                    ShellMs("mutool draw -q -F txt -o /dev/null '" + path + "' 2>/dev/null"));
    int hits = 0;
    const double searchMs = MedianMs(20, [&] { hits = SearchAll(loaded, query); });
    std::printf("  full-document search of \"%s\" (%d rectangles): %.2f ms median of 20\n", query, hits, searchMs);
    if (!loaded.pages.empty() && loaded.pages[0]) {
        // The first raster of page 1 is timed apart from the 20 repeats that follow it.
        const double firstMs = TimeMs([&] { RenderFitted(loaded.pages[0]); });
        const double againMs = MedianMs(20, [&] { RenderFitted(loaded.pages[0]); });
        std::printf("  page 1 fitted into 1280x720: first raster %.2f ms, re-raster %.2f ms median of 20\n", firstMs,
                    againMs);
        if (mutool)
            std::printf("  mutool draw of page 1 at 1280x720 (pam):    %.1f ms\n",
                        ShellMs("mutool draw -q -F pam -w 1280 -h 720 -o /dev/null '" + path + "' 1 2>/dev/null"));
    }
    CloseAll(loaded);
}

}  // namespace

int main(int argc, char** argv) {
    FPDF_InitLibrary();
    // mkdtemp replaces the XXXXXX in place, so the array then holds the created directory's path.
    char pattern[] = "/tmp/bench_pdfengine_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const bool mutool = HaveMutool();
    // Figures from a busy machine mislead: the load they were taken under goes with them.
    std::string load;
    // When /proc/loadavg cannot be read, the line stays empty and is printed as such.
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("/proc/loadavg at start: %s\n", load.c_str());

    double denseWriteMs = 0, sheetWriteMs = 0, manualWriteMs = 0;
    // Counts are given in SheetCounts order: strokes, fills, texts.
    const std::string dense = WriteSheet({20000, 2000, 5000}, &denseWriteMs);
    std::printf("write one A3 page with 20000 strokes, 2000 fills, 5000 texts: %.1f ms (%zu KB)\n", denseWriteMs,
                dense.size() / 1024);
    const std::string sheet = WriteSheet({4000, 400, 1500}, &sheetWriteMs);
    std::printf("write one A3 page with 4000 strokes, 400 fills, 1500 texts: %.1f ms (%zu KB)\n", sheetWriteMs,
                sheet.size() / 1024);
    const std::string manual = WriteManual(&manualWriteMs);
    std::printf("write a 300-page text document (50 lines a page): %.1f ms (%zu KB)\n", manualWriteMs,
                manual.size() / 1024);
    // The files are written to disk only after the write timings, which were taken on the bytes in
    // memory.
    std::ofstream(dir + "/dense.pdf", std::ios::binary) << dense;
    std::ofstream(dir + "/sheet.pdf", std::ios::binary) << sheet;
    std::ofstream(dir + "/manual.pdf", std::ios::binary) << manual;

    MeasureDocument("A3 sheet, 20000 strokes", dir + "/dense.pdf", "10k", mutool);
    MeasureDocument("A3 sheet, 4000 strokes", dir + "/sheet.pdf", "10k", mutool);
    MeasureDocument("300-page text document", dir + "/manual.pdf", "the", mutool);
    // A file given on the command line is searched for "the", like the text document.
    if (argc > 1) MeasureDocument("given file", argv[1], "the", mutool);

    // Deletes the three written files along with the temporary directory.
    std::filesystem::remove_all(dir);
    FPDF_DestroyLibrary();
    return 0;
}
