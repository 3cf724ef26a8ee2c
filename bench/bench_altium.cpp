// Altium conversion figures: for each Altium sample (the largest is a 2.3 MB compound file of about
// 10,000 records), the time of reading into the drawing model and of writing the PDF, median of
// several runs, in milliseconds. Usage: bench_altium [fixtures-dir]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "flog.h"
#include "fpdf.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 7;

// Median time of fn in ms, or a negative number when any run failed.
double MedianMs(const std::function<bool()>& fn) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = fn();
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = (argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_SHARED_FIXTURES)) / "altium";
    const fs::path scratch = fs::temp_directory_path() / ("bench_altium_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    flog_init(scratch / "bench.log");  // the reader's log lines stay out of the figures
    FPDF_InitLibrary();
    const std::string pdf = (scratch / "out.pdf").string();

    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) std::printf("no Altium samples under %s\n", dir.c_str());

    std::printf("Altium: read into the model, write the PDF; median of %d (target: largest file under 300 ms)\n",
                kRuns);
    for (const fs::path& f : files) {
        sch::SchDoc kept;
        const double readMs = MedianMs([&] {
            sch::SchDoc doc;
            const bool ok = sch::LoadAltiumSch(f.string(), doc);
            kept = std::move(doc);
            return ok;
        });
        const double writeMs = readMs < 0 ? -1 : MedianMs([&] { return sch::EmitPDF(kept, pdf); });
        size_t strokes = 0, texts = 0;
        for (const sch::Sheet& s : kept.sheets) {
            strokes += s.strokes.size();
            texts += s.texts.size();
        }
        std::printf("  %-48s %9ju B  read %7.2f ms  write %7.2f ms  total %7.2f ms  (%zu strokes, %zu texts)\n",
                    f.filename().c_str(), static_cast<uintmax_t>(fs::file_size(f, ec)), readMs, writeMs,
                    readMs + writeMs, strokes, texts);
    }

    FPDF_DestroyLibrary();
    fs::remove_all(scratch);
    return 0;
}
