// EasyEDA Pro 2 figures: for every sample project, the median time of reading the archive into the
// drawing model and of writing its PDF, and the peak memory of one conversion measured in a child
// process against an idle child's. Usage: bench_easyeda_pro2 [fixtures-dir]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../tests/common/test_files.h"
#include "bench_util.h"
#include "flog.h"
#include "fpdf.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 7;

// Peak resident size in KiB of a child process that runs fn.
long ChildPeakKiB(const std::function<void()>& fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss;
}

// Uncompressed size of the first ".epru" entry, the stream the reader parses.
uint64_t StreamBytes(const std::string& path) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return 0;
    uint64_t size = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0) && size == 0; ++i) {
        zip_stat_t st;
        const std::string name = zip_get_name(z, i, 0) ? zip_get_name(z, i, 0) : "";
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".epru") == 0 && zip_stat_index(z, i, 0, &st) == 0)
            size = st.size;
    }
    zip_close(z);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = (argc > 1 ? fs::path(argv[1]) : fs::path(QUILLON_TEST_DATA)) / "easyeda_pro2";
    const ScratchDir scratch("bench_pro2");
    flog_init(scratch.path / "bench.log");
    FPDF_InitLibrary();
    const std::string pdf = (scratch.path / "out.pdf").string();

    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".epro2") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) std::printf("no .epro2 samples under %s\n", dir.c_str());

    // Children fork from this process, whose resident pages they share: measure them all while it
    // is still small, before any conversion has run here.
    const long idleKiB = ChildPeakKiB([] {});
    std::vector<long> peakKiB;
    for (const fs::path& f : files)
        peakKiB.push_back(ChildPeakKiB([&] {
            sch::SchDoc doc;
            sch::LoadEasyEdaPro2Archive(f.string(), doc);
        }));

    std::printf("EasyEDA Pro 2: read archive, write PDF (median of %d); peak memory of one conversion\n", kRuns);
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path& f = files[i];
        const std::string path = f.string();
        sch::SchDoc kept;
        const double readMs = MedianMs(kRuns, [&] {
            sch::SchDoc doc;
            const bool ok = sch::LoadEasyEdaPro2Archive(path, doc);
            kept = std::move(doc);
            return ok;
        });
        const double writeMs = readMs < 0 ? -1 : MedianMs(kRuns, [&] { return sch::EmitPDF(kept, pdf); });
        const double streamMiB = StreamBytes(path) / 1048576.0;
        const double peakMiB = (peakKiB[i] - idleKiB) / 1024.0;
        std::printf("  %s: %zu page(s), stream %.1f MiB\n", f.filename().c_str(), kept.sheets.size(), streamMiB);
        std::printf("    read %.1f ms, write %.1f ms, read peak +%.1f MiB (%.1f x the stream)\n", readMs, writeMs,
                    peakMiB, streamMiB > 0 ? peakMiB / streamMiB : 0.0);
    }

    FPDF_DestroyLibrary();
    return 0;
}
