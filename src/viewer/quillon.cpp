// The program: start-up (log, command line, link, PDF library, document, start-up request), the
// headless compound search or the window with its frame loop, and shutdown.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include "ddi.h"
#include "flog.h"
#include "glyph_ranges.h"
#include "sch.h"
#include "viewer.h"

extern "C" {
extern const unsigned char quillon_256_png[];
extern const unsigned int quillon_256_png_len;
extern const unsigned char NotoSansSC_compressed_data[];
extern const unsigned int NotoSansSC_compressed_size;
}

bool running = true;
SDL_Window* win = nullptr;
SDL_Renderer* ren = nullptr;
const char* pdf_to_load = nullptr;
char* ddiloadstr = nullptr;
std::filesystem::path ddiprefix;

namespace {

constexpr float kDefaultFontSize = 20.0f;
// Above this the glyph atlas would grow past what a texture can hold.
constexpr float kMaxFontSize = 256.0f;

// How long the exit of a windowed run waits for the companion to take replies still queued.
constexpr int32_t kDrainMs = 1000;

void Shutdown(int32_t drainMs) {
    DDI_drain(&ddi, drainMs);
    CloseCurrentPDF();
    sch::CleanupSchematicTemp();
    FPDF_DestroyLibrary();
}

int RunHeadless() {
    flog("%s:%d: Headless mode commenced\n", FLOG_HERE);
    SearchCompound(g_searchBuffer, g_searchBuffer2, g_searchBuffer3, g_searchRadius);
    const ssize_t hits = static_cast<ssize_t>(g_hits.size());
    char message[1024];
    std::snprintf(message, sizeof message, "!headlessHits:%zd", hits);
    DDI_dispatch(&ddi, message);
    flog("%s:%d: Headless search finished (exiting). %zd hits for file %s\n", FLOG_HERE, hits,
         pdf_to_load ? pdf_to_load : "");
    // Leave nothing behind: the document, a schematic's temporary PDF and the library go as at a normal exit.
    // The count is the run's only message and went out at once (a stale reply file does not hold it):
    // nothing is waited for.
    Shutdown(0);
    return 0;
}

void SetWindowIcon() {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(quillon_256_png, static_cast<int>(quillon_256_png_len), &w, &h, &channels, 4);
    if (!pixels) {
        flog("%s:%d: STB Failed to load icon: %s\n", FLOG_HERE, stbi_failure_reason());
        return;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface) {
        SDL_SetWindowIcon(win, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
    flog("%s:%d: Embedded 'Zove RUR' icon loaded via STB\n", FLOG_HERE);
}

void SetUpInterface() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    if (g_theme)
        ImGui::StyleColorsLight();
    else
        ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(win);
    ImGui_ImplSDLRenderer_Init(ren);

    // A size from a request that the library cannot bake (not finite, not positive, huge) gives the default.
    const float size = std::isfinite(g_fontSize) && g_fontSize > 0.0f && g_fontSize <= kMaxFontSize ? g_fontSize
                                                                                                   : kDefaultFontSize;
    AddInterfaceFont(*io.Fonts, size, kInterfaceFontOversampleH);
}

// A failure to show the window: said on standard error and in the log, as nobody may see either alone.
void WindowFailure(const char* what, const char* why) {
    std::fprintf(stderr, "quillon: %s: %s\n", what, why);
    flog("%s:%d: %s: %s\n", FLOG_HERE, what, why);
}

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Creates the window, renderer, interface and page texture; false (said) when SDL cannot.
bool CreateWindowAndInterface() {
    // Without a display SDL falls back to its invisible offscreen driver and the viewer would run
    // unseen; a driver asked for by name (tests use the offscreen one) is taken as meant.
    if (!SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
        if (!EnvironmentSet("DISPLAY") && !EnvironmentSet("WAYLAND_DISPLAY")) {
            WindowFailure("no display", "neither DISPLAY nor WAYLAND_DISPLAY is set");
            return false;
        }
        // Only the drivers that show a window, in SDL's own order: when the display cannot be
        // reached, SDL would go on to its offscreen driver and the viewer would run unseen.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        WindowFailure("cannot start the video subsystem", SDL_GetError());
        return false;
    }
    win = SDL_CreateWindow(g_windowTitle.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, g_winW, g_winH,
                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        WindowFailure("cannot create the window", SDL_GetError());
        return false;
    }
    SetWindowIcon();
    ren = SDL_CreateRenderer(win, -1, 0);
    if (!ren) {
        WindowFailure("cannot create the renderer", SDL_GetError());
        return false;
    }
    SetUpInterface();
    RecreatePageTexture(win, ren);
    return true;
}

// True when a document chosen in the dialog was opened.
bool OpenDialogChoice() {
    std::lock_guard<std::mutex> lock(g_fileLoadMutex);
    if (g_pendingPdfLoad.empty()) return false;
    flog("%s:%d: Opening via SDL dialog: %s\n", FLOG_HERE, g_pendingPdfLoad.c_str());
    LoadPDF(g_pendingPdfLoad);
    g_pendingPdfLoad.clear();
    return true;
}

void DrawPage() {
    SDL_RenderClear(ren);
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(win, &w, &h);
    SDL_GetWindowSizeInPixels(win, &pw, &ph);
    SDL_RenderSetScale(ren, w >= 1 ? static_cast<float>(pw) / w : 1.0f, h >= 1 ? static_cast<float>(ph) / h : 1.0f);
    const SDL_FRect dst{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
    if (g_texture) SDL_RenderCopyF(ren, g_texture, nullptr, &dst);
}

// Work that shows only when frames are built: a raster, a fit, a search, a running flash, a drag
// rectangle, a text field's blinking cursor, a held control (a held button repeats from frame to frame).
bool FrameWork() {
    return g_pdfNeedsRender || freshly_loaded_pdf > 0 || triggerSearch || !g_pulse.rects.empty() ||
           g_isRightDragging || ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();
}

// Dear ImGui 1.86 hides a window for the frame in which it measures itself (a new window, a popup or
// tooltip that appears), takes a popup opened after its point in the frame from the next frame on,
// and moves the keyboard focus into a window that appears in the next frame: the interface then
// needs another frame to show what it was asked to.
bool InterfaceWantsAnotherFrame() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiWindow* w : g.Windows) {
        // A child window clipped away hides itself in every frame; its parent is what counts.
        if (!w->Active || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        if (w->Appearing || w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0) return true;
    }
    for (const ImGuiPopupData& popup : g.OpenPopupStack)
        if (popup.OpenFrameCount == g.FrameCount) return true;
    return false;
}

// What the interface draws in a frame, as bytes: two frames that draw alike give equal bytes.
void InterfaceOutput(const ImDrawData& data, std::vector<unsigned char>& out) {
    out.clear();
    auto put = [&out](const void* p, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        out.insert(out.end(), bytes, bytes + n);
    };
    put(&data.DisplayPos, sizeof data.DisplayPos);
    put(&data.DisplaySize, sizeof data.DisplaySize);
    put(&data.FramebufferScale, sizeof data.FramebufferScale);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        const int sizes[] = {list.CmdBuffer.Size, list.VtxBuffer.Size, list.IdxBuffer.Size};
        put(sizes, sizeof sizes);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            put(&cmd.ClipRect, sizeof cmd.ClipRect);
            put(&cmd.TextureId, sizeof cmd.TextureId);
            put(&cmd.VtxOffset, sizeof cmd.VtxOffset);
            put(&cmd.IdxOffset, sizeof cmd.IdxOffset);
            put(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
        put(list.VtxBuffer.Data, size_t(list.VtxBuffer.size_in_bytes()));
        put(list.IdxBuffer.Data, size_t(list.IdxBuffer.size_in_bytes()));
    }
}

// The interface output of the frame on the screen and of the frame just built.
std::vector<unsigned char> shownOutput, builtOutput;
// Build the next frame too, to see whether the interface settled.
bool settling = false;

void PresentFrame() {
    DrawPage();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderSetScale(ren, 1.0f, 1.0f);
    SDL_RenderPresent(ren);
    ++g_framesPresented;
}

// Builds one interface frame and presents it when it shows something the window does not show yet:
// a new raster, other interface output, or anything after the window lost its content. True when
// it presented.
bool DrawFrame() {
    TrackRightDrag();

    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    const float s = WindowPixelScale();
    if (s > 0.0f) ImGui::GetIO().DisplayFramebufferScale = ImVec2(s, s);
    ImGui::NewFrame();

    HandleRightClickPick();
    DrawContextMenu();
    DrawMainMenuBar();
    const uint64_t composes = PageRasterComposes();
    RenderPDF(ren);
    const bool rasterDrawn = PageRasterComposes() != composes;
    RenderPulse();
    DrawOpenFailure();
    DrawSelectionRectangle();
    DrawWindows();
    if (triggerSearch) {
        triggerSearch = false;
        SearchCompound(g_searchBuffer, g_searchBuffer2, g_searchBuffer3, g_searchRadius);
        g_showSearchDialog = false;
    }

    ImGui::Render();
    InterfaceOutput(*ImGui::GetDrawData(), builtOutput);
    if (!rasterDrawn && !g_windowExposed && builtOutput == shownOutput) return false;
    shownOutput.swap(builtOutput);
    g_windowExposed = false;
    PresentFrame();
    return true;
}

}  // namespace

uint64_t g_framesPresented = 0;
bool g_windowExposed = false;

ImFont* AddInterfaceFont(ImFontAtlas& atlas, float sizePx, int oversampleH) {
    // The atlas is baked once, for these characters only.
    static ImVector<ImWchar> ranges;
    if (ranges.empty()) BuildInterfaceGlyphRanges(ranges);
    ImFontConfig config;
    config.OversampleH = oversampleH;
    config.OversampleV = 1;
    config.PixelSnapH = oversampleH == 1;  // no sub-pixel glyphs to place between pixels
    config.GlyphExtraSpacing.x = 0.0f;
    return atlas.AddFontFromMemoryCompressedTTF(NotoSansSC_compressed_data, static_cast<int>(NotoSansSC_compressed_size),
                                                sizePx, &config, ranges.Data);
}

void RunFrame() {
    bool changed = ProcessEvents();
    changed |= OpenDialogChoice();
    changed |= ddi_check();
    if (ddi_deferred_window_sizepos_change) {
        ddi_deferred_window_sizepos_change = false;
        ResizeProgramWindow(ddi_newW, ddi_newH, win, ren);
        MoveProgramWindow(ddi_newX, ddi_newY, win);
        changed = true;
    }
    if (freshly_loaded_pdf > 0) {
        --freshly_loaded_pdf;
        ExecuteIntent(FitAll);
    }
    g_pdfNeedsRender = PageRasterStale();
    if (!changed && !settling && !FrameWork()) return;
    // The frame after one that input or a request brought, or that was presented, is built too: it
    // shows what the interface changed inside the last one (a window closed by its button, a popup
    // opened by a click), or finds that nothing did, and the loop goes quiet.
    const bool presented = DrawFrame();
    settling = changed || presented || InterfaceWantsAnotherFrame();
}

void process_parameters(int argc, char** argv) {
    flog("%s:%d: Processing paramters (%d)\n", FLOG_HERE, argc);
    for (int i = 0; i < argc; ++i) {
        flog("%s:%d: checking argv[%d] = '%s'\n", FLOG_HERE, i, argv[i]);
        const std::string arg = argv[i];
        // An option that is the last argument has no value: its setting becomes absent.
        char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "-D") {
            ++i;
            ddiprefix = value ? std::filesystem::path(value) : std::filesystem::path();
            flog("%s:%d: DDI Prefix set to %s\n", FLOG_HERE, ddiprefix.c_str());
        } else if (arg == "-d") {
            ++i;
            ddiloadstr = value;
        } else if (arg == "-i") {
            ++i;
            pdf_to_load = value;
        }
    }
    flog("%s:%d: parameter parsing done\n", FLOG_HERE);
}

int RunQuillon(int argc, char** argv) {
    flog_init("quillon.log");
    flog("Welcome to quillon\n");
    process_parameters(argc, argv);

    DDI_init(&ddi);
    DDI_set_prefix(&ddi, ddiprefix);
    DDI_set_mode(&ddi, DDI_MODE_VIEWER);
    DDI_mark_stale_outgoing(&ddi);
    FPDF_InitLibrary();

    if (pdf_to_load) LoadPDF(pdf_to_load);

    if (ddiloadstr) {
        ddi_process(ddiloadstr);
    } else {
        std::vector<char> request(DDI_BUFFER_SIZE, '\0');
        DDI_pickup(&ddi, request.data(), static_cast<int32_t>(request.size()));
        ddi_process(request.data());
    }

    if (!headless_data.empty()) return RunHeadless();

    if (!CreateWindowAndInterface()) {
        Shutdown(kDrainMs);
        return 1;
    }

    running = true;
    while (running) RunFrame();

    Shutdown(kDrainMs);
    return 0;
}
