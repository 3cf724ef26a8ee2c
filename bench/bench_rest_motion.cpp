// The viewer at rest and in motion. For the built binary and, when QUILLON_BEFORE names another build
// of it, for that one too in the same run: CPU share of an idle window over 30 s on a very dense A3
// page, and the open of 400, 16,000 and 100,000 pages with flat page trees and of 16,000 and 100,000
// with balanced ones (headless, the median of several runs each in an empty folder of its own, beside
// mutool draw -F txt). For this build, in this process, in a window of a virtual X server of its own
// with the renderer the viewer creates there: the start-up phases of the interface, with the font
// atlas baked as before and now, and pan steps over the very dense page at a zoom where it is larger
// than the window, from the input to the present, beside the floor of a frame (one texture copy to
// the window and a present).
// Shared machines make CPU figures noisy: compare the figures of one run, and repeat.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_pan.h"
#include "bench_pdf.h"
#include "bench_util.h"
#include "glyph_ranges.h"
#include "viewer.h"

namespace {

namespace fs = std::filesystem;

struct Cost {
    double wallMs = -1, cpuMs = -1;
    bool ok = false;
};

double CpuMsOfChildren() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Runs a shell command in dir; its wall time and the CPU time of everything it started.
Cost Run(const std::string& command, const fs::path& dir) {
    const double cpu0 = CpuMsOfChildren();
    const auto start = BenchClock::now();
    const int status = std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str());
    Cost cost;
    cost.wallMs = MsSince(start);
    cost.cpuMs = CpuMsOfChildren() - cpu0;
    cost.ok = status == 0;
    return cost;
}

std::string ShortTextPage(int i) { return "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + " of the set) Tj ET"; }

struct Binary {
    std::string name;
    std::string path;
};

void Report(const char* what, const Cost& c) {
    if (c.ok)
        std::printf("    %-34s %9.0f ms wall %9.0f ms CPU\n", what, c.wallMs, c.cpuMs);
    else
        std::printf("    %-34s did not finish (%.0f ms)\n", what, c.wallMs);
}

// 120,000 short wires and 30,000 labels on an A3 page.
void WriteVeryDensePage(const fs::path& file) {
    WritePdf(file, 1191, 842, 1, true, [](int) { return SchematicSheet({120000, 30000, 8, 0.3f, 3, 11}); });
}

void Rest(const std::vector<Binary>& binaries, const fs::path& dense, const fs::path& dir) {
    std::printf("very dense A3 page (120,000 wires, 30,000 labels), window 1280x720 under Xvfb, at rest:\n");
    for (const Binary& b : binaries) {
        const fs::path work = dir / ("session_" + b.name);
        fs::create_directories(work);
        auto v = RunForValues("bash '" QUILLON_BENCH_DIR "/idle.sh' '" + b.path + "' '" + dense.string() + "' '" +
                              work.string() + "' 2>/dev/null");
        if (!v.count("idle_share")) {
            std::printf("  %-6s: the session failed\n", b.name.c_str());
            continue;
        }
        std::printf("  %-6s: idle %.2f%% of a core over %s s\n", b.name.c_str(),
                    100 * std::atof(v["idle_share"].c_str()), v["idle_seconds"].c_str());
    }
}

// The median by wall time of runs runs of command; not ok when any failed.
Cost MedianRun(int runs, const std::string& command, const fs::path& dir) {
    std::vector<Cost> costs;
    for (int i = 0; i < runs; ++i) {
        // A reply file left by the run before is no part of this open: each starts in an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
        costs.push_back(Run(command, dir));
        if (!costs.back().ok) return costs.back();
    }
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.wallMs < b.wallMs; });
    return costs[costs.size() / 2];
}

void Opening(const std::vector<Binary>& binaries, const fs::path& dir) {
    std::printf("open (headless, whole process, median of 5 runs, 3 for 100,000 pages) beside mutool draw -F txt:\n");
    struct Set {
        int pages;
        bool flat;
    };
    for (const Set set : {Set{400, true}, Set{16000, true}, Set{16000, false}, Set{100000, true}, Set{100000, false}}) {
        const fs::path file = dir / ("pages_" + std::to_string(set.pages) + (set.flat ? "_flat" : "_balanced") + ".pdf");
        WritePdf(file, 612, 792, set.pages, set.flat, ShortTextPage);
        std::printf("  %d pages, %s page tree:\n", set.pages, set.flat ? "flat" : "balanced");
        const std::string limit = "timeout 60 ";
        const int runs = set.pages > 16000 ? 3 : 5;
        Report("mutool draw -F txt",
               MedianRun(runs, limit + "mutool draw -q -F txt -o /dev/null '" + file.string() + "'", dir / "open"));
        for (const Binary& b : binaries)
            Report(b.name.c_str(),
                   MedianRun(runs, limit + "'" + b.path + "' -i '" + file.string() + "' -d '!headless:'", dir / "open"));
        fs::remove(file);
    }
}

void Phase(const char* name, double ms) { std::printf("  %-52s %6.1f ms\n", name, ms); }

double CpuMsOfSelf() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Frames presented per step of a left-button drag over the open page and the CPU of the whole drag:
// each step is one motion event followed by loop passes until the window is quiet again.
void PanFrames() {
    constexpr int kSteps = 30, kPassesPerStep = 6;
    auto push = [](SDL_Event e) {
        e.button.windowID = SDL_GetWindowID(win);
        SDL_PushEvent(&e);
    };
    for (int i = 0; i < 10; ++i) RunFrame();  // the open's fits and whatever settles after them
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = 640;
    press.button.y = 360;
    push(press);
    for (int i = 0; i < kPassesPerStep; ++i) RunFrame();
    const uint64_t frames0 = g_framesPresented;
    const double cpu0 = CpuMsOfSelf();
    for (int step = 0; step < kSteps; ++step) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(win);
        motion.motion.state = SDL_BUTTON_LMASK;
        motion.motion.xrel = 3;
        motion.motion.yrel = 2;
        SDL_PushEvent(&motion);
        for (int i = 0; i < kPassesPerStep; ++i) RunFrame();
    }
    const double cpu = CpuMsOfSelf() - cpu0;
    const double frames = double(g_framesPresented - frames0) / kSteps;
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    push(release);
    for (int i = 0; i < kPassesPerStep; ++i) RunFrame();
    std::printf("  %d drag steps over the sample page: %.2f frames presented per step, %.1f ms CPU in all\n",
                kSteps, frames, cpu);
}

// The window and renderer as the viewer makes them, on the X server of the given display, or on SDL's
// offscreen driver (whose renderer presents nothing) without one.
void StartUpPhases(int display) {
    if (display >= 0) {
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    auto start = BenchClock::now();
    SDL_Init(SDL_INIT_VIDEO);
    const double videoMs = MsSince(start);
    std::printf("start-up phases of the interface (in this process, SDL's %s driver%s):\n",
                SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "no",
                display >= 0 ? " on a virtual X server" : ", NO X SERVER: its renderer presents nothing");
    Phase("video subsystem", videoMs);
    start = BenchClock::now();
    win = SDL_CreateWindow("bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1280, 720,
                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    Phase("window", MsSince(start));
    start = BenchClock::now();
    ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    Phase("renderer", MsSince(start));
    if (!ren) return;
    start = BenchClock::now();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(win);
    ImGui_ImplSDLRenderer_Init(ren);
    Phase("interface context", MsSince(start));
    // The atlas as it was (the subset's CFF outlines, horizontal oversampling 3) and as the viewer
    // builds it now (TrueType outlines, oversampling 1); median of 5.
    static ImVector<ImWchar> ranges;
    BuildInterfaceGlyphRanges(ranges);
    const std::function<void(ImFontAtlas&)> fonts[] = {
        [](ImFontAtlas& atlas) {
            ImFontConfig config;
            config.OversampleH = 3;
            atlas.AddFontFromFileTTF(QUILLON_CFF_FONT, 20.0f, &config, ranges.Data);
        },
        [](ImFontAtlas& atlas) { AddInterfaceFont(atlas, 20.0f, kInterfaceFontOversampleH); }};
    const char* names[] = {"CFF outlines, oversampling 3 (before)", "TrueType, oversampling 1 (after)"};
    for (int i = 0; i < 2; ++i) {
        int glyphs = 0, tw = 0, th = 0;
        const double ms = MedianMs(5, [&] {
            ImFontAtlas atlas;
            fonts[i](atlas);
            atlas.Build();
            glyphs = atlas.Fonts.empty() ? 0 : atlas.Fonts[0]->Glyphs.Size;
            tw = atlas.TexWidth;
            th = atlas.TexHeight;
            return glyphs > 0;
        });
        Phase(("font atlas, " + std::string(names[i])).c_str(), ms);
        std::printf("      %d glyphs, %dx%d\n", glyphs, tw, th);
    }
    AddInterfaceFont(*ImGui::GetIO().Fonts, 20.0f, kInterfaceFontOversampleH);
    ImGui::GetIO().Fonts->Build();
    start = BenchClock::now();
    RecreatePageTexture(win, ren);
    Phase("page texture", MsSince(start));
    FPDF_InitLibrary();
    start = BenchClock::now();
    LoadPDF(QUILLON_SAMPLE_PDF);
    Phase("open the sample PDF", MsSince(start));
    start = BenchClock::now();
    RunFrame();
    Phase("first frame (atlas texture, fit, raster)", MsSince(start));
    PanFrames();
    CloseCurrentPDF();
}

// Needs the window, renderer and interface of StartUpPhases.
void Pan(const fs::path& dense) {
    LoadPDF(dense);
    if (!g_page) return;
    const PanFigures pan = PanSteps(3.0f, 40, 16, 12);
    float widthPt = 0, heightPt = 0;
    DisplayedPageSize(widthPt, heightPt);
    std::printf("pan over the very dense page at 3 x the fit (%dx%d px), in this process (SDL's %s driver,\n"
                "%s renderer, as the viewer creates it there), input to present, 40 steps of 16,12 units:\n"
                "  median %.3f ms, 90th percentile %.3f ms (%d frames presented)\n"
                "  floor, one texture copy to the window and a present: %.3f ms\n",
                int(widthPt * g_zoom), int(heightPt * g_zoom), SDL_GetCurrentVideoDriver(), pan.renderer,
                pan.medianMs, pan.p90Ms, pan.frames,
                pan.floorMs);
    CloseCurrentPDF();
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("quillon_bench_rest_motion_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<Binary> binaries;
    if (const char* before = std::getenv("QUILLON_BEFORE")) binaries.push_back({"before", before});
    binaries.push_back({"after", QUILLON_BINARY});
    if (binaries.size() == 1) std::printf("(set QUILLON_BEFORE to another build's quillon to compare)\n");
    const fs::path dense = dir / "very_dense_a3.pdf";
    WriteVeryDensePage(dense);
    const bool tools = std::system("command -v mutool Xvfb xdotool bc >/dev/null 2>&1") == 0;
    if (tools) {
        Rest(binaries, dense, dir);
        Opening(binaries, dir);
    } else {
        std::printf("mutool, Xvfb, xdotool or bc missing: idle and open figures skipped\n");
    }
    pid_t xvfb = 0;
    StartUpPhases(tools ? StartXvfb(xvfb) : -1);
    if (ren) {
        Pan(dense);
        FPDF_DestroyLibrary();
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    fs::remove_all(dir);
    return 0;
}
