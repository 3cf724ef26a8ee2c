// Hostile PDFs against the viewer binary, and what real pages cost against the page budget.
// 1. Every page of the real samples (the schematics under tests/data and kicad-demos converted to
//    PDF, the sample PDF, and a synthetic page denser than any of them): operations counted and
//    milliseconds for reading its text (with its display list) and for drawing it fitted to
//    1280x720 and as a 512-pixel tile at 8x that zoom, beside the budget.
// 2. Form bombs (paths, texts), a page of 10 million glyphs and a page tree of direct pages, run
//    headless (time, peak memory, reply, exit status, what the log says of the page), a page of 20
//    million glyphs under a 2 GB address limit, and each file in a window under Xvfb: when the first
//    request is answered and how long each later one waits while the page draws. A run holding more
//    than 4 GB is killed.
// Set QUILLON_BEFORE to another build's quillon to measure it the same way; QUILLON_BENCH_TIMEOUT
// (seconds, default 60) bounds each run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/common/hostile_pdf.h"
#include "../tests/link/link_testing.h"
#include "bench_pdf.h"
#include "bench_render.h"
#include "bench_util.h"
#include "fpdf.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;
using link_testing::Hex;

// --- 1. Real pages against the budget -----------------------------------------------------------

struct PageCost {
    long operations = 0, textMs = 0;
    double megabytes = 0, fittedMs = 0, tileMs = 0;
};

// The most costly page of a PDF in each measure; false when it cannot be opened.
bool CostOf(const std::string& pdf, PageCost& worst, int& pages) {
    FPDF_DOCUMENT doc = FPDF_LoadDocument(pdf.c_str(), nullptr);
    if (!doc) return false;
    pages = FPDF_GetPageCount(doc);
    for (int i = 0; i < pages; ++i) {
        FPDF_PAGE page = FPDF_LoadPage(doc, i);
        if (!page) continue;
        FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
        long operations = 0, ms = 0;
        size_t bytes = 0;
        FPDF_GetPageWork(page, &operations, &ms, &bytes);
        worst.megabytes = std::max(worst.megabytes, double(bytes) / (1 << 20));
        worst.operations = std::max(worst.operations, operations);
        worst.textMs = std::max(worst.textMs, ms);
        auto start = BenchClock::now();
        RenderFitted(page);
        worst.fittedMs = std::max(worst.fittedMs, MsSince(start));
        start = BenchClock::now();
        RenderZoomedTile(page);
        worst.tileMs = std::max(worst.tileMs, MsSince(start));
        if (FPDFText_GetPageFailure(page) != FPDF_PAGEWORK_DONE || FPDF_GetRenderFailure(page) != FPDF_PAGEWORK_DONE)
            std::printf("    page %d of %s: TOUCHED BY THE BUDGET\n", i + 1, pdf.c_str());
        FPDFText_ClosePage(text);
        FPDF_ClosePage(page);
    }
    FPDF_CloseDocument(doc);
    return true;
}

void RealPages(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const fs::path& root : {fs::path(QUILLON_TEST_DATA), fs::path("/usr/share/kicad/demos")}) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(root, ec))
            if (e.is_regular_file() && (sch::IsSchematicFile(e.path().string()) || e.path().extension() == ".pdf"))
                files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    files.push_back(QUILLON_SAMPLE_PDF);
    const fs::path dense = dir / "synthetic_dense_a3.pdf";
    // Denser than any real sheet: 120,000 wires and 30,000 labels on one A3 page.
    WritePdf(dense, 1191, 842, 1, true, [](int) { return SchematicSheet({120000, 30000, 8, 0.3f, 3, 11}); });
    files.push_back(dense);

    std::printf("real pages against the budget (the most costly page of each file):\n");
    std::printf("  %-58s %5s %10s %8s %8s %9s %9s\n", "file", "pages", "operations", "text MB", "text ms", "fitted ms",
                "tile ms");
    PageCost all;
    std::string densest;
    for (const fs::path& file : files) {
        std::string pdf = file.string();
        if (sch::IsSchematicFile(pdf) && !sch::LoadSchematicToTempPDF(file.string(), pdf)) continue;
        PageCost worst;
        int pages = 0;
        if (!CostOf(pdf, worst, pages)) continue;
        std::string name = file.string();
        if (name.size() > 58) name = "..." + name.substr(name.size() - 55);
        std::printf("  %-58s %5d %10ld %8.1f %8ld %9.1f %9.1f\n", name.c_str(), pages, worst.operations,
                    worst.megabytes, worst.textMs, worst.fittedMs, worst.tileMs);
        if (file != dense) {
            if (worst.operations > all.operations) densest = name;
            all.operations = std::max(all.operations, worst.operations);
            all.textMs = std::max(all.textMs, worst.textMs);
            all.megabytes = std::max(all.megabytes, worst.megabytes);
            all.fittedMs = std::max(all.fittedMs, worst.fittedMs);
            all.tileMs = std::max(all.tileMs, worst.tileMs);
        }
    }
    sch::CleanupSchematicTemp();
    std::printf("  most of any real page (densest: %s): %ld operations, text %.1f MB and %ld ms, drawing %.1f ms\n"
                "  fitted, %.1f ms as a tile; the budget: 1,000,000 operations, processor time 5 s to read a page and\n"
                "  30 s to draw it, and all the engine holds within %.0f MB (from this machine)\n",
                densest.c_str(), all.operations, all.megabytes, all.textMs, all.fittedMs, all.tileMs,
                double(FPDF_GetMemoryCeiling()) / (1 << 20));
}

// --- 2. Hostile files against the binary --------------------------------------------------------

struct Outcome {
    bool finished = false;
    bool overMemory = false;  // killed when it held more than kMaxResidentMb
    int status = -1;
    double seconds = 0;
    long peakMb = 0;
};

// A run that holds more than this is killed: the machine is shared, and an unbounded one grows by
// gigabytes a minute.
constexpr long kMaxResidentMb = 4096;

long ResidentMb(pid_t pid) {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

double Timeout() { return TimeoutSeconds(60); }

// Runs the binary in dir with no display, under an address-space limit when given (bytes); kills
// it at the timeout. Peak memory is the child's maximum resident set.
Outcome RunHeadless(const std::vector<std::string>& args, const fs::path& dir, rlim_t addressLimit = 0) {
    std::fflush(stdout);
    const auto start = BenchClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (addressLimit) {
            const rlimit limit{addressLimit, addressLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        unsetenv("DISPLAY");
        setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
        ExecQuietly(args);
    }
    Outcome out;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        out.overMemory = ResidentMb(pid) > kMaxResidentMb;
        if (MsSince(start) > Timeout() * 1000 || out.overMemory) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            out.seconds = MsSince(start) / 1000;
            out.peakMb = usage.ru_maxrss / 1024;
            return out;
        }
        usleep(5000);
    }
    out.finished = true;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    out.seconds = MsSince(start) / 1000;
    out.peakMb = usage.ru_maxrss / 1024;
    return out;
}

// Log lines that say something of a page, or "(silent)".
std::string PageLines(const fs::path& log) {
    std::istringstream in(link_testing::ReadFile(log));
    std::string line, out;
    while (std::getline(in, line))
        if (line.find("page") != std::string::npos && line.find("argv") == std::string::npos)
            out += "\n        " + line;
    return out.empty() ? " (silent)" : out;
}

struct Binary {
    std::string name, path;
};

struct Hostile {
    std::string name;
    fs::path file;
    std::string query;    // a text on the page, or one that is not there
    fs::path twoPages;    // the same with a second such page, for the window to change pages
};

void Headless(const std::vector<Binary>& binaries, const std::vector<Hostile>& files, const fs::path& dir) {
    std::printf("headless compound search (limit %.0f s):\n", Timeout());
    auto run = [&](const Binary& b, const Hostile& h, rlim_t limit) {
        const fs::path work = dir / ("headless_" + b.name);
        fs::create_directories(work);
        fs::remove(work / "k.ddi");
        const Outcome o = RunHeadless({b.path, "-i", h.file.string(), "-D", (work / "k.brd").string(), "-d",
                                       "!headless:!compsearch:" + Hex(h.query)},
                                      work, limit);
        const std::string reply = link_testing::ReadFile(work / "k.ddi");
        std::printf("  %-6s %-34s %s %6.1f s  peak %5ld MB  exit %d  reply '%s'  log:%s\n", b.name.c_str(),
                    (h.name + (limit ? " (2 GB limit)" : "")).c_str(),
                    o.finished ? "ended " : o.overMemory ? "KILLED (over 4 GB)" : "KILLED", o.seconds, o.peakMb,
                    o.status, reply.c_str(), PageLines(work / "quillon.log").c_str());
    };
    for (const Hostile& h : files)
        for (const Binary& b : binaries) run(b, h, 0);
    // Twice the glyphs: the text of 10 million fits in 2 GB here when all goes well.
    const Hostile glyphs{"20 million glyphs", dir / "glyphs_20m.pdf", "x", {}};
    link_testing::WriteFile(glyphs.file, hostile::GlyphPagePdf(20'000'000));
    for (const Binary& b : binaries) run(b, glyphs, rlim_t(2000000) * 1024);
}

// Waits for a reply of the viewer in its message file; seconds waited, or -1 at the timeout or when
// the viewer holds too much memory.
double AwaitReply(pid_t viewer, const fs::path& reply, BenchClock::time_point since) {
    const bool came = link_testing::WaitFor(
        [&] { return fs::exists(reply) || ResidentMb(viewer) > kMaxResidentMb; },
        std::chrono::milliseconds(long(Timeout() * 1000)));
    const bool replied = came && fs::exists(reply);
    fs::remove(reply);
    return replied ? MsSince(since) / 1000 : -1;
}

void Windowed(const std::vector<Binary>& binaries, const std::vector<Hostile>& files, const fs::path& dir) {
    pid_t xvfb = 0;
    const int display = StartXvfb(xvfb);
    if (display < 0) {
        std::printf("windowed: no Xvfb, skipped\n");
        return;
    }
    std::printf("in a window, on two such pages: the first request answered, counted from the start; then 6\n"
                "times a change to the other page (which draws it) followed by a request, each answer's wait:\n");
    for (const Hostile& h : files) {
        for (const Binary& b : binaries) {
            const fs::path work = dir / ("window_" + b.name);
            fs::create_directories(work);
            const fs::path prefix = work / "k.brd", reply = work / "k.ddi";
            fs::remove(reply);
            const auto start = BenchClock::now();
            // An empty start-up request, so the first request waits for the frame loop's poll.
            std::fflush(stdout);
            const pid_t pid = link_testing::Start({b.path, "-i", h.twoPages.string(), "-D", prefix.string(), "-d", ""},
                                                  work, {"DISPLAY=:" + std::to_string(display)});
            link_testing::Send(prefix, "!getwindowsizepos:");
            const double first = AwaitReply(pid, reply, start);
            std::string later;
            double worst = 0;
            for (int i = 0; first >= 0 && i < 6; ++i) {
                link_testing::Send(prefix, i % 2 ? "!gotopg:1" : "!gotopg:2");
                link_testing::WaitFor(
                    [&] {
                        return !fs::exists(fs::path(prefix).replace_extension("ddo")) ||
                               ResidentMb(pid) > kMaxResidentMb;
                    },
                    std::chrono::milliseconds(long(Timeout() * 1000)));
                const auto asked = BenchClock::now();
                link_testing::Send(prefix, "!getwindowsizepos:");
                const double wait = AwaitReply(pid, reply, asked);
                char figure[32];
                std::snprintf(figure, sizeof figure, " %.2f", wait);
                later += figure;
                if (wait < 0) break;
                worst = std::max(worst, wait);
            }
            kill(pid, SIGKILL);
            link_testing::Wait(pid, std::chrono::seconds(5));
            std::printf("  %-6s %-22s first answer %s, later waits%s s (longest %.2f s)%s\n", b.name.c_str(),
                        h.name.c_str(), first < 0 ? "NONE" : (std::to_string(first).substr(0, 5) + " s").c_str(),
                        later.c_str(), worst, PageLines(work / "quillon.log").c_str());
        }
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = fs::temp_directory_path() / ("quillon_bench_hostile_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const bool realOnly = argc > 1 && std::string(argv[1]) == "real";
    const bool hostileOnly = argc > 1 && std::string(argv[1]) == "hostile";

    if (!hostileOnly) {
        FPDF_InitLibrary();
        RealPages(dir);
        FPDF_DestroyLibrary();
    }
    if (!realOnly) {
        std::vector<Binary> binaries;
        if (const char* before = std::getenv("QUILLON_BEFORE")) binaries.push_back({"before", before});
        binaries.push_back({"after", QUILLON_BINARY});
        const std::vector<Hostile> files = {
            {"form bomb, rectangles", dir / "form_bomb_paths.pdf", "x", dir / "form_bomb_paths_2.pdf"},
            {"form bomb, texts", dir / "form_bomb_texts.pdf", "x", dir / "form_bomb_texts_2.pdf"},
            {"10 million glyphs", dir / "glyphs_10m.pdf", "x", dir / "glyphs_10m_2.pdf"},
            {"direct pages", dir / "direct_pages.pdf", "SECONDPAGE", dir / "direct_pages.pdf"},
        };
        for (int pages : {1, 2}) {
            const auto file = [&](size_t i) { return pages == 1 ? files[i].file : files[i].twoPages; };
            link_testing::WriteFile(file(0), hostile::FormBombPdf(1000, false, pages));
            link_testing::WriteFile(file(1), hostile::FormBombPdf(1000, true, pages));
            link_testing::WriteFile(file(2), hostile::GlyphPagePdf(10'000'000, pages));
        }
        link_testing::WriteFile(files[3].file, hostile::DirectPagesPdf());
        if (binaries.size() == 1) std::printf("(set QUILLON_BEFORE to another build's quillon to compare)\n");
        Headless(binaries, files, dir);
        Windowed(binaries, files, dir);
    }
    fs::remove_all(dir);
    return 0;
}
