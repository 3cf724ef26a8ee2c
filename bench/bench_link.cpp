// Compound search: a headless run of the viewer binary timed from process start to exit, and the
// search alone over cached text pages, on generated text PDFs of several sizes.
#include "../tests/link/link_testing.h"
#include "../tests/viewer/requests_test_pdf.h"
#include "bench_util.h"
#include "ddi.h"
#include "viewer.h"

#include <chrono>
#include <cstdio>

namespace {

using namespace link_testing;

// pages pages, each with 40 parts (designator, value to its right, package below); the part U77
// exists only on the last page, so a headless search for it looks at every page.
void WriteParts(const fs::path& path, int pages) {
    std::vector<PlacedText> texts;
    for (int p = 0; p < pages; ++p) {
        for (int i = 0; i < 40; ++i) {
            float x = 40 + (i % 4) * 140, y = 740 - (i / 4) * 70;
            std::string designator = (p == pages - 1 && i == 39) ? "U77" : "R" + std::to_string(i + 1);
            texts.push_back({p, x, y, designator});
            texts.push_back({p, x + 40, y, "10k"});
            texts.push_back({p, x, y - 14, "0603"});
        }
    }
    if (!WriteTextPdf(path, pages, texts)) printf("  cannot write %s\n", path.c_str());
}

void Bench(const fs::path& dir, int pages) {
    fs::path doc = dir / ("parts_" + std::to_string(pages) + ".pdf");
    WriteParts(doc, pages);
    const std::string request = "!headless:!compsearch:" + Hex("U77") + ":" + Hex("10k") + ":" + Hex("0603");

    // Also with a reply file that an earlier run left untaken, which the count must replace at once.
    for (const bool stale : {false, true}) {
        double best = 1e300;
        std::string reply;
        for (int run = 0; run < 3; ++run) {
            fs::remove(dir / "k.ddi");
            if (stale) WriteFile(dir / "k.ddi", "!pdfwininfo=0 0 640 480\r\n");
            auto start = BenchClock::now();
            pid_t pid = Start({QUILLON_BINARY, "-i", doc.string(), "-D", (dir / "k.brd").string(), "-d", request},
                              dir, {"DISPLAY"});
            int status = Wait(pid, std::chrono::minutes(5));
            best = std::min(best, MsSince(start));
            reply = ReadFile(dir / "k.ddi");
            if (status != 0) printf("  exit status %d\n", status);
        }
        printf("%5d pages, %7.1f MB: headless run%s, process start to exit: %8.1f ms (best of 3), reply '%s'\n",
               pages, fs::file_size(doc) / 1e6, stale ? " over a stale reply file" : "", best, reply.c_str());
    }

    // The search alone, text pages already cached as after an open.
    auto openStart = BenchClock::now();
    LoadPDF(doc);
    double openMs = MsSince(openStart);
    headless_data.clear();
    struct Query {
        const char* name;
        const char *q1, *q2, *q3;
    } queries[] = {{"one late part", "U77", "10k", "0603"}, {"every part", "R1", "10k", "0603"}};
    for (const Query& q : queries) {
        double ms = 1e300;
        for (int run = 0; run < 5; ++run) {
            auto start = BenchClock::now();
            SearchCompound(q.q1, q.q2, q.q3, 50);
            ms = std::min(ms, MsSince(start));
        }
        printf("%5d pages: search only (%s, %zu hits): %8.2f ms, %6.2f ms per 100 pages (open with text pages %.0f ms)\n",
               pages, q.name, g_hits.size(), ms, ms * 100 / pages, openMs);
    }
    CloseCurrentPDF();
}

}  // namespace

int main() {
    const ScratchDir scratch("bench_link");
    FPDF_InitLibrary();
    for (int pages : {400, 4000}) Bench(scratch.path, pages);
    FPDF_DestroyLibrary();
    return 0;
}
