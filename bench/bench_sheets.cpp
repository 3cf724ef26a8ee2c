// Many sheets: an Eagle schematic of 2,500 to 20,000 sheets (20 wires and a text each), generated
// here, converted in a child process of its own per size: the time of reading, of writing the PDF and
// of the whole conversion, and the child's peak resident memory. Writing must grow linearly with
// the sheets, so the last line compares the largest file with one a quarter its size.
// Usage: bench_sheets [sheets...]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/common/test_files.h"
#include "bench_util.h"
#include "flog.h"
#include "fpdf.h"
#include "sch.h"

namespace {

// One sheet per <sheet>: 20 short wires side by side and a text naming the sheet.
std::string ManySheetsEagle(int sheets) {
    std::string xml = "<?xml version=\"1.0\"?>\n<eagle><drawing><schematic><sheets>\n";
    char line[160];
    for (int s = 0; s < sheets; ++s) {
        xml += "<sheet><plain>";
        for (int w = 0; w < 20; ++w) {
            std::snprintf(line, sizeof line,
                          "<wire x1=\"%d\" y1=\"0\" x2=\"%d\" y2=\"10\" width=\"0.1524\" layer=\"94\"/>", 2 * w,
                          2 * w + 1);
            xml += line;
        }
        std::snprintf(line, sizeof line, "<text x=\"0\" y=\"20\" size=\"1.778\" layer=\"95\">Sheet %d</text>", s + 1);
        xml += line;
        xml += "</plain></sheet>\n";
    }
    xml += "</sheets></schematic></drawing></eagle>\n";
    return xml;
}

struct Figures {
    double readMs = 0, writeMs = 0, totalMs = 0, peakMiB = 0;
};

// Reads and writes the file in a child (MeasureChild), which reports the time of each phase through
// a pipe; false when the child failed.
bool Measure(const std::string& sch, const std::string& pdf, Figures& f) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const bool exited = MeasureChild(
        [&] {
            FPDF_InitLibrary();
            const auto readStart = BenchClock::now();
            sch::SchDoc doc;
            const bool read = sch::LoadEagleSch(sch, doc);
            const double readMs = MsSince(readStart);
            const auto writeStart = BenchClock::now();
            const bool written = read && sch::EmitPDF(doc, pdf);
            const double phases[2] = {readMs, MsSince(writeStart)};
            const bool sent = write(fds[1], phases, sizeof phases) == static_cast<ssize_t>(sizeof phases);
            _exit(written && sent ? 0 : 1);
        },
        f.totalMs, f.peakMiB);
    close(fds[1]);
    double phases[2] = {0, 0};
    const bool got = exited && read(fds[0], phases, sizeof phases) == static_cast<ssize_t>(sizeof phases);
    close(fds[0]);
    f.readMs = phases[0];
    f.writeMs = phases[1];
    return got;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {2500, 5000, 10000, 20000};
    const ScratchDir dir("bench_sheets");
    flog_init(dir.path / "bench.log");
    const std::string sch = (dir.path / "sheets.sch").string();
    const std::string pdf = (dir.path / "sheets.pdf").string();
    std::printf("Eagle sheets of 20 wires and a text each: read, write PDF, whole child, peak resident memory\n");
    std::vector<std::pair<int, double>> totals;
    for (int sheets : sizes) {
        WriteFile(sch, ManySheetsEagle(sheets));
        Figures f;
        if (!Measure(sch, pdf, f)) {
            std::printf("  %6d sheets  failed\n", sheets);
            continue;
        }
        std::printf("  %6d sheets  read %8.1f ms  write %8.1f ms  total %8.1f ms  peak %7.1f MiB\n", sheets, f.readMs,
                    f.writeMs, f.totalMs, f.peakMiB);
        totals.emplace_back(sheets, f.totalMs);
    }
    for (const auto& [small, smallMs] : totals)
        for (const auto& [large, largeMs] : totals)
            if (large == 4 * small)
                std::printf("  %d sheets take %.2f times what %d take (linear: 4)\n", large, largeMs / smallMs, small);
    flog_init("");
    return 0;
}
