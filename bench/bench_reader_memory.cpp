// Large schematics (tests/sch/large_schematics.h): for each, the wall time and peak resident memory
// of one conversion to a temporary PDF, in a fresh process of its own (this program started again),
// so the figures are the conversion's alone.
// Usage: bench_reader_memory [schematic files...]   (without files: builds the four large ones)
//        bench_reader_memory --convert <schematic> <log> [<copy of the PDF>]   (one conversion)

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "../tests/sch/large_schematics.h"
#include "bench_util.h"
#include "test_files.h"
#include "flog.h"
#include "sch.h"

namespace {

// The child: converts one file and says how it went on standard output; keeps a copy of the PDF at
// keepPdf when given (to compare the output of two builds).
int Convert(const char* path, const char* logPath, const char* keepPdf) {
    flog_init(logPath);
    std::string pdf, reason;
    const bool ok = sch::LoadSchematicToTempPDF(path, pdf, &reason);
    std::printf("%s", ok ? "converted" : ("failed: " + reason).c_str());
    std::error_code ec;
    if (ok && keepPdf) std::filesystem::copy_file(pdf, keepPdf, std::filesystem::copy_options::overwrite_existing, ec);
    sch::CleanupSchematicTemp();
    return 0;
}

// Runs the conversion in a new process (this program started again, so none of this one's memory
// counts); false when it did not exit normally.
bool Measure(const std::string& self, const std::string& path, const std::string& logPath, double& ms,
             double& peakMiB) {
    return MeasureChild(
        [&] {
            execl(self.c_str(), self.c_str(), "--convert", path.c_str(), logPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        },
        ms, peakMiB);
}

void Report(const std::string& self, const std::string& name, const std::string& path, const std::string& logPath) {
    std::fflush(stdout);
    double ms = 0, peak = 0;
    const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    std::printf("  %-40s %7.1f MiB  ", name.c_str(), mib);
    std::fflush(stdout);
    if (Measure(self, path, logPath, ms, peak))
        std::printf("  %9.1f ms  %8.1f MiB peak\n", ms, peak);
    else
        std::printf("  did not finish normally\n");
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--convert") == 0)
        return Convert(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const ScratchDir dir("bench_reader_memory");
    const std::string logPath = (dir.path / "convert.log").string();
    std::printf("schematic conversion: one run each, file size, outcome, wall time, peak resident memory\n");
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) Report(self, std::filesystem::path(argv[i]).filename().string(), argv[i], logPath);
        return 0;
    }
    for (const large_schematics::Large& large : large_schematics::All()) {
        const std::string path = (dir.path / large.file).string();
        if (!large.build(path)) {
            std::printf("  %-40s cannot build the file\n", large.name);
            continue;
        }
        Report(self, large.name, path, logPath);
        std::filesystem::remove(path);
    }
    return 0;
}
