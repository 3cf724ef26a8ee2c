// Schematic conversion figures: for every sample file under tests/data, the time of a
// whole conversion through the dispatcher, the size of the PDF and the time to open it and draw its
// first page as the viewer does; for KiCad files (fixtures and kicad-demos) also the time of reading
// and of writing the PDF apart. Median of several runs, in milliseconds.
// Usage: bench_sch [fixtures-dir]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/common/test_files.h"
#include "bench_render.h"
#include "bench_util.h"
#include "flog.h"
#include "fpdf.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;

std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && sch::IsSchematicFile(e.path().string())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Open the PDF, load page 1 and draw it fitted into 1280x720: what the first raster of a
// converted page costs, embedded fonts loaded included.
bool OpenAndDrawFirstPage(const std::string& pdf) {
    FPDF_DOCUMENT doc = FPDF_LoadDocument(pdf.c_str(), nullptr);
    FPDF_PAGE page = doc ? FPDF_LoadPage(doc, 0) : nullptr;
    if (page) RenderFitted(page);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(doc);
    return page != nullptr;
}

void Row(const fs::path& file, const fs::path& base) {
    const std::string name = fs::relative(file, base).string();
    std::string pdf;
    const double ms = MedianMs(kRuns, [&] { return sch::LoadSchematicToTempPDF(file.string(), pdf); });
    if (ms < 0) {
        std::printf("  %-60s failed\n", name.c_str());
        return;
    }
    std::error_code ec;
    const auto bytes = fs::file_size(pdf, ec);
    const double drawMs = MedianMs(kRuns, [&] { return OpenAndDrawFirstPage(pdf); });
    std::printf("  %-60s %8.2f ms  PDF %9ju B  first page drawn %7.2f ms\n", name.c_str(), ms,
                static_cast<uintmax_t>(bytes), drawMs);
}

void KicadSplit(const fs::path& file, const fs::path& base, const std::string& pdf) {
    const std::string name = fs::relative(file, base).string();
    sch::SchDoc kept;
    const double readMs = MedianMs(kRuns, [&] {
        sch::SchDoc doc;
        const bool ok = sch::LoadKicadSch(file.string(), doc);
        kept = std::move(doc);
        return ok;
    });
    if (readMs < 0) {
        std::printf("  %-60s failed\n", name.c_str());
        return;
    }
    const double writeMs = MedianMs(kRuns, [&] { return sch::EmitPDF(kept, pdf); });
    size_t strokes = 0, texts = 0;
    for (const sch::Sheet& s : kept.sheets) {
        strokes += s.strokes.size();
        texts += s.texts.size();
    }
    std::printf("  %-60s read %7.2f ms  write %7.2f ms  (%zu strokes, %zu texts)\n", name.c_str(), readMs, writeMs,
                strokes, texts);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path fixtures = argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_TEST_DATA);
    const ScratchDir scratch("bench_sch");
    flog_init(scratch.path / "bench.log");  // the readers' log lines stay out of the figures
    FPDF_InitLibrary();

    std::printf("whole conversion (read, write temporary PDF), its size, open + first page drawn at 1280x720; "
                "median of %d:\n",
                kRuns);
    for (const fs::path& f : Files(fixtures)) Row(f, fixtures);
    sch::CleanupSchematicTemp();

    std::printf("KiCad, reading and writing apart, median of %d:\n", kRuns);
    const std::string pdf = (scratch.path / "out.pdf").string();
    for (const fs::path& dir : {fixtures / "kicad", fs::path("/usr/share/kicad/demos")})
        for (const fs::path& f : Files(dir))
            if (f.extension() == ".kicad_sch") KicadSplit(f, dir.parent_path(), pdf);

    FPDF_DestroyLibrary();
    return 0;
}
