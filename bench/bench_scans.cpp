// Scanned schematics, each written on the spot (A1 and A0 at 300 and 600 dpi; one image in CCITT G4,
// JBIG2, 8-bit grey Flate or RGB JPEG, with line art and texts over it): the time to the finished page
// and the peak memory, fitted into a 1280x720 window and zoomed in, of
//   - the engine, in a child process each: open, page, text, and the drawing fitted or as a 512-pixel
//     tile at 8 times the fit, drawn until finished; whether it read and drew the page whole;
//   - the viewer of this build, in a child process on SDL's offscreen driver: LoadPDF and frames until
//     the raster is no longer stale, fitted and then 12 zoom steps in (8.9 times the fit, the window
//     full of tiles); the failure lines it would show;
//   - mutool draw of the page at the same resolution (whole process, the image to /dev/null);
//   - the viewer binary in its window under Xvfb (scan_window.sh): from its start until it is at rest
//     with the page fitted, and from 12 presses of the zoom key (taken in one frame) until it is at
//     rest again; its peak memory and what its log says of the page;
//     for this build's binary and, when QUILLON_BEFORE names another build's, for that one too.
// "loaded" as the first argument runs every case pinned to one core shared with two busy loops.
// Further arguments keep only the cases whose name holds each (e.g. bench_scans loaded "A0 600").
// QUILLON_BENCH_TIMEOUT (seconds, default 120) bounds each wait of the viewer.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/common/scan_pdf.h"
#include "bench_pan.h"
#include "bench_render.h"
#include "bench_util.h"
#include "viewer.h"

namespace {

namespace fs = std::filesystem;

double Timeout() { return TimeoutSeconds(120); }

// --- One core shared with busy loops ---------------------------------------------------------------

// The core a loaded run shares, or -1 for an idle run.
int g_core = -1;

void PinToCore(int core) {
    if (core < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
}

std::vector<pid_t> StartBusyLoops(int core, int count) {
    std::vector<pid_t> loops;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            PinToCore(core);
            for (;;) asm volatile("");  // a loop the compiler keeps
        }
        if (pid > 0) loops.push_back(pid);
    }
    return loops;
}

void StopBusyLoops(const std::vector<pid_t>& loops) {
    for (pid_t pid : loops) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// --- Figures of a child process --------------------------------------------------------------------

// What a child reports back through memory shared with the parent.
struct Report {
    double fitMs = -1, zoomMs = -1;  // open to the finished page; for the viewer, zoom from the fitted page on
    int textFailure = -1, fitFailure = -1, zoomFailure = -1;
    char fitLine[256] = "", zoomLine[256] = "";  // the viewer's failure lines
};

Report* SharedReport() {
    void* shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return shared == MAP_FAILED ? nullptr : new (shared) Report;
}

struct Measured {
    bool ok = false;
    double ms = 0, peakMiB = 0;
    Report report;
};

// Runs work in a child process (pinned for a loaded run) with a fresh report.
Measured InChild(const std::function<void(Report&)>& work) {
    Report* shared = SharedReport();
    Measured m;
    if (!shared) return m;
    std::fflush(stdout);
    m.ok = MeasureChild(
        [&] {
            PinToCore(g_core);
            work(*shared);
        },
        m.ms, m.peakMiB);
    m.report = *shared;
    munmap(shared, sizeof(Report));
    return m;
}

// --- The engine ------------------------------------------------------------------------------------

// Opens the page, reads its text and draws it with draw, as the viewer does on opening it.
void EngineChild(const fs::path& pdf, bool zoomed, Report& r) {
    FPDF_InitLibrary();
    const auto start = BenchClock::now();
    FPDF_DOCUMENT doc = FPDF_LoadDocument(pdf.c_str(), nullptr);
    FPDF_PAGE page = doc ? FPDF_LoadPage(doc, 0) : nullptr;
    if (!page) _exit(3);
    FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
    r.textFailure = FPDFText_GetPageFailure(page);
    const int failure = zoomed ? RenderZoomedTile(page) : RenderFitted(page);
    (zoomed ? r.zoomMs : r.fitMs) = MsSince(start);
    (zoomed ? r.zoomFailure : r.fitFailure) = failure;
    if (text) FPDFText_ClosePage(text);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(doc);
    FPDF_DestroyLibrary();
}

// --- The viewer, in process ------------------------------------------------------------------------

// Zoom steps of the "=" key (1.2 each) the viewer takes after the fit: 8.9 times, as scan_window.sh.
constexpr int kZoomSteps = 12;

// Runs frames until the page is fitted and its raster shows the view; false at the timeout.
bool FramesUntilDrawn() {
    const auto start = BenchClock::now();
    do {
        RunFrame();
        if (MsSince(start) > Timeout() * 1000) return false;
    } while (freshly_loaded_pdf > 0 || PageRasterStale());
    return true;
}

// The lines the window would show about page 1, or "".
void FailureLines(char (&out)[256]) {
    std::string lines = PageTextFailure(0);
    const std::string drawing = g_page ? PageDrawFailure(g_page, 0) : "";
    if (!drawing.empty()) lines += (lines.empty() ? "" : "; ") + drawing;
    std::snprintf(out, sizeof out, "%s", lines.c_str());
}

void ViewerChild(const fs::path& pdf, Report& r) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(2);
    win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
    ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!ren) _exit(2);
    RecreatePageTexture(win, ren);
    StartInterface();
    FPDF_InitLibrary();
    auto start = BenchClock::now();
    LoadPDF(pdf);
    if (!FramesUntilDrawn()) _exit(4);
    r.fitMs = MsSince(start);
    FailureLines(r.fitLine);
    start = BenchClock::now();
    for (int i = 0; i < kZoomSteps; ++i) ApplyZoom(1.2f);
    if (!FramesUntilDrawn()) _exit(4);
    r.zoomMs = MsSince(start);
    FailureLines(r.zoomLine);
    _exit(0);  // the figures are taken; the teardown is no part of them
}

// --- Commands: mutool and the window script --------------------------------------------------------

// Runs argv in a child process (pinned for a loaded run), its output to /dev/null.
Measured RunCommand(const std::vector<std::string>& args) {
    return InChild([&](Report&) { ExecQuietly(args); });
}

// --- The table -------------------------------------------------------------------------------------

const char* Failure(int code) {
    switch (code) {
        case FPDF_PAGEWORK_DONE: return "whole";
        case FPDF_PAGEWORK_BUDGET: return "PART: budget";
        case FPDF_PAGEWORK_MEMORY: return "PART: memory";
        case FPDF_PAGEWORK_DAMAGED: return "PART: damaged";
    }
    return "(not reached)";
}

std::string Figures(bool ok, double ms, double peakMiB) {
    char buf[64];
    if (ok)
        std::snprintf(buf, sizeof buf, "%8.0f ms %6.0f MB", ms, peakMiB);
    else
        std::snprintf(buf, sizeof buf, "%8s    %6.0f MB", "FAILED", peakMiB);
    return buf;
}

void Row(const std::string& who, const std::string& fit, const std::string& zoom, const std::string& note) {
    std::printf("  %-16s %-36s %-36s %s\n", who.c_str(), fit.c_str(), zoom.c_str(), note.c_str());
}

std::string Line(const char* line) { return *line ? line : "none"; }

struct Binary {
    std::string name, path;
};

void Case(const scan::Sheet& sheet, int dpi, scan::Coding coding, const std::vector<Binary>& binaries,
          const fs::path& dir) {
    const fs::path pdf = dir / "scan.pdf";
    auto start = BenchClock::now();
    if (!scan::WriteScanPdf(pdf, {sheet.widthPt, sheet.heightPt, dpi, coding})) {
        std::printf("%s %d dpi %s: cannot be written\n", sheet.name, dpi, scan::CodingName(coding));
        return;
    }
    const double writeMs = MsSince(start);
    const double fitZoom = std::min((1280 - 60) / sheet.widthPt, (720 - 60) / sheet.heightPt);
    const double fitDpi = 72 * fitZoom, zoomDpi = kTileZoom * fitDpi;
    std::printf("\n%s %d dpi %s: %.1f MB, written in %.1f s\n", sheet.name, dpi, scan::CodingName(coding),
                double(fs::file_size(pdf)) / 1e6, writeMs / 1000);
    char head[2][64];
    std::snprintf(head[0], sizeof head[0], "fitted (%.1f dpi)", fitDpi);
    std::snprintf(head[1], sizeof head[1], "zoomed %dx (%.1f dpi; viewer 8.9x)", kTileZoom, zoomDpi);
    Row("", head[0], head[1], "");

    const Measured fit = InChild([&](Report& r) { EngineChild(pdf, false, r); });
    const Measured tile = InChild([&](Report& r) { EngineChild(pdf, true, r); });
    Row("engine", Figures(fit.ok, fit.report.fitMs, fit.peakMiB) + " " + Failure(fit.report.fitFailure),
        Figures(tile.ok, tile.report.zoomMs, tile.peakMiB) + " " + Failure(tile.report.zoomFailure),
        std::string("text ") + Failure(fit.report.textFailure) + ", 512-px tile");

    const Measured viewer = InChild([&](Report& r) { ViewerChild(pdf, r); });
    const Report& shown = viewer.report;
    Row("viewer", Figures(viewer.ok, shown.fitMs, viewer.peakMiB), Figures(viewer.ok, shown.zoomMs, viewer.peakMiB),
        *shown.fitLine || *shown.zoomLine ? "LINES fitted: " + Line(shown.fitLine) + "\n" + std::string(93, ' ') +
                                                "zoomed: " + Line(shown.zoomLine)
                                          : "no failure line");

    char fitRes[32], zoomRes[32];
    std::snprintf(fitRes, sizeof fitRes, "%.2f", fitDpi);
    std::snprintf(zoomRes, sizeof zoomRes, "%.2f", zoomDpi);
    const Measured mFit = RunCommand({"mutool", "draw", "-q", "-r", fitRes, "-F", "pam", "-o", "/dev/null", pdf, "1"});
    const Measured mZoom =
        RunCommand({"mutool", "draw", "-q", "-r", zoomRes, "-F", "pam", "-o", "/dev/null", pdf, "1"});
    Row("mutool draw", Figures(mFit.ok, mFit.ms, mFit.peakMiB), Figures(mZoom.ok, mZoom.ms, mZoom.peakMiB),
        "whole page");

    for (const Binary& b : binaries) {
        // A reply file left by the run before is no part of this one: each starts in an empty folder.
        const fs::path work = dir / "window";
        fs::remove_all(work);
        fs::create_directories(work);
        auto v = RunForValues("WAIT_SECONDS=" + std::to_string(int(Timeout())) + " bash '" QUILLON_BENCH_DIR
                              "/scan_window.sh' '" + b.path + "' '" + pdf.string() + "' '" + work.string() + "' " +
                              (g_core >= 0 ? std::to_string(g_core) : "") + " 2>/dev/null");
        auto seconds = [&](const char* key) {
            return v.count(key) ? Figures(true, 1000 * std::atof(v[key].c_str()), std::atof(v["peak_mb"].c_str()))
                                : std::string("     none");
        };
        std::string note = v.count("error") ? "ERROR " + v["error"] + "; " : "";
        note += v.count("log") ? "LOG:" : "log silent";
        if (v.count("log")) {
            std::istringstream lines(v["log"]);
            for (std::string line; std::getline(lines, line);) note += "\n" + std::string(93, ' ') + line;
        }
        Row("window " + b.name, seconds("fit_s"), seconds("zoom_s"), note);
    }
    fs::remove(pdf);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> filters(argv + 1, argv + argc);
    std::vector<pid_t> loops;
    if (!filters.empty() && filters[0] == "loaded") {
        filters.erase(filters.begin());
        g_core = int(sysconf(_SC_NPROCESSORS_ONLN)) - 1;
        loops = StartBusyLoops(g_core, 2);
    }
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("scanned pages, %s; /proc/loadavg at start: %s\n",
                g_core < 0 ? "idle" : ("on core " + std::to_string(g_core) + " shared with two busy loops").c_str(),
                load.c_str());
    std::printf("time from the open to the finished page and peak memory of each process; the window's\n"
                "times run until the viewer is at rest (fifths of a second), its memory is its whole run's\n");
    std::vector<Binary> binaries;
    if (const char* before = std::getenv("QUILLON_BEFORE")) binaries.push_back({"before", before});
    binaries.push_back({"after", QUILLON_BINARY});
    if (binaries.size() == 1) std::printf("(set QUILLON_BEFORE to another build's quillon to compare)\n");
    const bool tools = std::system("command -v mutool Xvfb xdotool bc taskset >/dev/null 2>&1") == 0;
    if (!tools) std::printf("mutool, Xvfb, xdotool, bc or taskset missing: skipped\n");

    const fs::path dir = fs::temp_directory_path() / ("quillon_bench_scans_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const scan::Sheet& sheet : {scan::kA1, scan::kA0})
        for (const int dpi : {300, 600})
            for (const scan::Coding coding :
                 {scan::Coding::G4, scan::Coding::Jbig2, scan::Coding::GreyFlate, scan::Coding::RgbJpeg}) {
                const std::string name =
                    std::string(sheet.name) + " " + std::to_string(dpi) + " " + scan::CodingName(coding);
                bool wanted = tools;
                for (const std::string& f : filters) wanted = wanted && name.find(f) != std::string::npos;
                if (wanted) Case(sheet, dpi, coding, binaries, dir);
            }
    StopBusyLoops(loops);
    fs::remove_all(dir);
    return 0;
}
