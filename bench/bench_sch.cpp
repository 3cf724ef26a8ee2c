// Schematic conversion figures: for every sample file under tests/data, the time of a
// whole conversion through the dispatcher; for KiCad files (fixtures and kicad-demos) also the
// time of reading and of writing the PDF apart. Median of several runs, in milliseconds.
// Usage: bench_sch [fixtures-dir]

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/common/test_files.h"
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

void Row(const fs::path& file, const fs::path& base, double ms) {
    const std::string name = fs::relative(file, base).string();
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    if (ms < 0)
        std::printf("  %-60s %9ju B  failed\n", name.c_str(), static_cast<uintmax_t>(bytes));
    else
        std::printf("  %-60s %9ju B  %8.2f ms\n", name.c_str(), static_cast<uintmax_t>(bytes), ms);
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

    std::printf("whole conversion (read, write temporary PDF), median of %d:\n", kRuns);
    for (const fs::path& f : Files(fixtures)) {
        Row(f, fixtures, MedianMs(kRuns, [&] {
                std::string out;
                return sch::LoadSchematicToTempPDF(f.string(), out);
            }));
    }
    sch::CleanupSchematicTemp();

    std::printf("KiCad, reading and writing apart, median of %d:\n", kRuns);
    const std::string pdf = (scratch.path / "out.pdf").string();
    for (const fs::path& dir : {fixtures / "kicad", fs::path("/usr/share/kicad/demos")})
        for (const fs::path& f : Files(dir))
            if (f.extension() == ".kicad_sch") KicadSplit(f, dir.parent_path(), pdf);

    FPDF_DestroyLibrary();
    return 0;
}
