// The viewer application: its globals grouped by concern and the operations the frame loop, the
// menus and the companion link call. Everything here runs on the main thread unless a comment says
// otherwise.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fpdf.h"

// --- Start-up, window and frame loop -------------------------------------------------------------

extern bool running;               // the frame loop runs while true
extern SDL_Window* win;            // null until created after the start-up request
extern SDL_Renderer* ren;          // null until created right after the window
extern const char* pdf_to_load;    // "-i" argument, or null
extern char* ddiloadstr;           // "-d" argument (the argument itself), or null
extern std::filesystem::path ddiprefix;  // "-D" argument, empty without one

// Reads "-D", "-d" and "-i" into their globals; an option without a value makes its setting absent.
void process_parameters(int argc, char** argv);
// The whole program: start-up, start-up request, headless run or window and frame loop, shutdown.
// Returns the exit status.
int RunQuillon(int argc, char** argv);
// One pass of the frame loop: events, dialog choice, link poll, deferred geometry and fit, then the
// interface frame, but only while something changed or still settles; otherwise the pass ends after
// the poll, so an idle window costs one wait and one poll. A frame is presented only when it shows
// something the window does not show yet.
void RunFrame();
// Horizontal oversampling of the interface font's atlas: none, with glyphs on whole pixels, halves
// the atlas and the start-up time spent baking it.
constexpr int kInterfaceFontOversampleH = 1;
// Adds the interface font (embedded, baked once for the interface's glyph ranges) to an atlas.
ImFont* AddInterfaceFont(ImFontAtlas& atlas, float sizePx, int oversampleH);
extern uint64_t g_framesPresented;  // frames presented since start-up (read by tests and benchmarks)
extern bool g_windowExposed;        // the window lost what it showed: the next frame is presented

// --- Settings written by the companion's requests (defined with the request interpreter) ---------

extern float g_zoomRate;           // zoom step per wheel unit, 0.01 to 0.5
extern float g_fontSize;           // interface font size in pixels, read once at start-up
extern int g_theme;                // 1 light, 0 dark
extern ImU32 g_highlightColour;    // packed, red in the lowest byte
extern float g_searchRadius;       // compound-search radius in PDF points
extern char g_searchBuffer[256];   // compound-search queries, zero-terminated
extern char g_searchBuffer2[256];
extern char g_searchBuffer3[256];
extern char g_searchBufferPrevious[256];  // last "!search:" query that started a search
extern bool triggerSearch;         // run the compound search at the end of this frame
extern std::string headless_data;  // copy of a request holding "!headless:"; empty when not set
extern bool detached;              // set by "!detached:" for the rest of the run
extern int ddi_newW, ddi_newH, ddi_newX, ddi_newY;  // deferred window geometry, window units
extern bool ddi_deferred_window_sizepos_change;

// --- Request interpreter of the companion link ---------------------------------------------------

// One poll of the link per frame; a message of two bytes or more is interpreted. True when one was.
bool ddi_check();
// Takes one message when a "-D" prefix was given. 1 when one was taken, else 0.
int32_t ddi_get(char* buffer, uint64_t size);
// Interprets one request; the text is restored after reading, except that the line break ending
// a "!load:" path becomes a blank. Always 0.
int32_t ddi_process(char* request);

// Argument decoders of the requests.
// A number with "." as decimal point whatever the locale; def for null, empty, unreadable or
// non-finite text.
double ParseDDIDouble(const char* text, double def);
// Two hexadecimal digits per byte; a piece without a readable digit gives 0.
std::string HexToString(const std::string& hex);
// Splits at ":" into up to three hex-encoded queries; missing ones are empty.
void ParseCompoundDDI(const std::string& text, std::string& query1, std::string& query2, std::string& query3);
// An 8-digit colour token, digits alpha, blue, green, red; shorter tokens give opaque white.
// ok (when given) is false when a long token holds no hexadecimal number.
uint32_t HexToImU32(const std::string& token, bool* ok = nullptr);

// --- Document and page cache ---------------------------------------------------------------------

extern FPDF_DOCUMENT g_doc;                      // the open document, owned; null when none
extern std::vector<FPDF_PAGE> g_pageCache;       // one slot per page, owned
extern std::vector<FPDF_TEXTPAGE> g_textPageCache;  // parallel to g_pageCache, owned
extern FPDF_PAGE g_page;                         // borrowed copy of slot g_currentPageIdx, or null
extern int g_currentPageIdx;                     // 0-based
extern std::string g_windowTitle;
extern int freshly_loaded_pdf;                   // frames that still fit the page after an open
extern std::string g_openFailure;  // what went wrong with the last file opened, two lines: "Cannot
                                   // open <file>" (or "Cannot show" when no page of it can be read)
                                   // and the reason; empty after a good open

// Closes the open document and opens file (a schematic is converted to a temporary PDF first).
// A failure leaves g_doc null, is logged with its reason and shown through g_openFailure; the
// window title names file either way.
void LoadPDF(std::filesystem::path file);
// Closes every text page, page and the document and clears the search hits.
void CloseCurrentPDF();
// Makes page pageIndex (0-based) current; an index out of range changes nothing.
void LoadPage(int pageIndex);
// The text page of a page, loading what is missing; null out of range or when it cannot be loaded.
FPDF_TEXTPAGE GetCachedTextPage(int pageIndex);
// Closes all cached handles (text pages before their pages) and empties both lists.
void InvalidatePageCache();
// Page count of the open document, 0 without one.
int DocumentPageCount();
// Why the text of a page (0-based) of the open document cannot be read, as "the text of page <n>
// cannot be read: <why>" (or "page <n> cannot be read"); empty when it can or is out of range.
std::string PageTextFailure(int pageIndex);
// Why the last raster of page (index pageIndex) fell short, as "page <n> is drawn only in part:
// <why>" (or "cannot be drawn: damaged"); empty when it did not.
std::string PageDrawFailure(FPDF_PAGE page, int pageIndex);

// --- View transform ------------------------------------------------------------------------------

extern float g_zoom;                 // window units per PDF point
extern float g_offsetX, g_offsetY;   // window position of the displayed page's top-left corner
extern int g_rotation;               // clockwise quarter turns, 0 to 3
extern int g_winW, g_winH;           // window size in window units
extern bool g_pdfNeedsRender;        // the page must be rasterised again: set from PageRasterStale once a
                                     // frame by the frame loop, cleared by RenderPDF
extern SDL_Texture* g_texture;       // page raster: streaming ARGB8888 at the window's pixel size

// The page's device box for the PDF library, in pixels.
struct PageRenderBox {
    int start_x = 0;
    int start_y = 0;
    int size_x = 0;
    int size_y = 0;
    int rotate = 0;  // clockwise quarter turns
};

// The current page's width and height in points as displayed (swapped at a quarter turn); false
// without a current page or when either is not positive.
bool DisplayedPageSize(float& widthPt, float& heightPt);
// All zero without a current page or window.
PageRenderBox GetPageRenderBox();
// The box for a page of the given size at pixel scale s (pixels per window unit) and the view state.
PageRenderBox PageRenderBoxFor(float widthPt, float heightPt, float pixelScale);
// Window pixel width over g_winW; 0 without a window.
float WindowPixelScale();
// PDF page space (points, y up) to window units; (0, 0) without a current page or window.
ImVec2 PDFToScreen(float x, float y);
// Window units to PDF page space; (0, 0) without a current page or window.
ImVec2 ScreenToPDF(float x, float y);
void FitToWidth();
void FitToHeight();
void FitToPage();
void ResetViewDefaults();
// Zoom by factor about the window centre, limited to 0.1 to 10; a step never moves the zoom against
// its direction (a zoom already beyond a limit stays where it is).
void ApplyZoom(float factor);
void UpdateLayout();
// Moves the window (screen coordinates), kept within what the displays can show (a clamp is logged).
void MoveProgramWindow(int x, int y, SDL_Window* window);
// Resizes the window (window units), limited to what the displays and the renderer's textures can
// show (a clamp is logged), re-reads g_winW/g_winH and re-creates the page texture. Does nothing
// for a size that is not positive or while the window or renderer does not exist.
void ResizeProgramWindow(int w, int h, SDL_Window* window, SDL_Renderer* renderer);
// Re-creates g_texture at the window's pixel size; keeps the old one when that size is zero.
void RecreatePageTexture(SDL_Window* window, SDL_Renderer* renderer);
// Counts the page textures made (a new one holds nothing yet, whatever its address).
uint64_t PageTextureGeneration();

// --- Page rendering and highlight overlays -------------------------------------------------------

// The flash over text just picked or selected.
class PulseHighlight {
public:
    PulseHighlight();
    ~PulseHighlight();

    std::vector<FS_RECTF> rects;  // PDF page space of the current page
    uint64_t startTicks;          // SDL ticks when the flash started; 0 never started
    float durationMs;
};

extern PulseHighlight g_pulse;
// How long a frame may draw the page (ms): a drawing that takes longer pauses and goes on in the next
// frames, further tiles wait for them, so that a page slow to draw never holds the window long.
extern uint64_t g_frameDrawMs;

// True when g_texture does not show the current view drawn whole: the document, page, zoom, offsets,
// rotation or window size changed since it was composed, the texture is new, or the page's drawing
// goes on in the frames to come.
bool PageRasterStale();
// Rasterises the current page into g_texture when g_pdfNeedsRender is set, as far as one frame's
// drawing time goes; queues the hit overlays.
void RenderPDF(SDL_Renderer* renderer);
// How many times g_texture was composed: a frame that changed it has something new to present.
uint64_t PageRasterComposes();
// Drops the kept page raster (its page handle is about to close), so the texture counts as stale;
// the buffer stays for reuse.
void ForgetPageRaster();
// Queues the pick flash while it runs.
void RenderPulse();
// As RenderPulse, at the given tick count and onto the given draw list.
void RenderPulseAt(uint64_t nowMs, ImDrawList* drawList);
// The four window-unit corners of a hit's overlay: its rectangle grown by 1.5 points.
void HitOverlayQuad(const FS_RECTF& rect, ImVec2 out[4]);
// Fill colour of hit number index of g_hits.
ImU32 HitOverlayColour(int index);

// --- Text search and hit navigation --------------------------------------------------------------

struct SearchHit {
    int page = 0;   // 0-based
    FS_RECTF rect{};  // PDF page space
};

// A run of characters on a text page: its first character's index and its length.
struct TextRange {
    int first = 0;
    int count = 0;
};

extern std::vector<SearchHit> g_hits;  // hits of the last search, in page order
extern int g_currentHitIdx;            // -1 at start and after a close

// Searches every page for query (see WidenQuery; case ignored); an empty query or no document
// changes nothing.
void SearchFullDocument(const std::string& query);
// Makes hit idx (an index into g_hits) current, shows its page and centres it.
void GoToHit(int idx);
// Searches the whole document for word and steps to the hit after (forward) or before the
// occurrence at clickedPt (PDF page space of the current page); when none lies there, to the first
// hit from the current page on (forward) or the last one up to it. Both wrap around the list.
void FindWordFrom(const std::string& word, ImVec2 clickedPt, bool forward);
void HandleNextHit(bool toNextPage);
void HandlePrevHit(bool toPrevPage);
// Centres the current hit in the window, using the current page's mapping.
void CenterOnHit();
// Every occurrence of a zero-terminated UTF-16 query on a text page, in page order; occurrences
// never overlap. Empty when the library refuses the search.
std::vector<TextRange> FindOccurrences(FPDF_TEXTPAGE textPage, const unsigned short* query);
// The rectangles of a range, one per line, in PDF page space.
std::vector<FS_RECTF> TextRangeRects(FPDF_TEXTPAGE textPage, const TextRange& range);
// The query, up to its first zero byte, as zero-terminated UTF-16: decoded as UTF-8 when it is valid
// UTF-8, otherwise one unit per byte (Latin-1, never sign-extended).
std::vector<unsigned short> WidenQuery(const std::string& query);

// --- Compound search -----------------------------------------------------------------------------

void SearchCompound(std::string query1, std::string query2, std::string query3, float radius);
std::vector<FS_RECTF> FindAllOnPage(FPDF_TEXTPAGE textPage, const std::string& query);
float GetDist(const FS_RECTF& a, const FS_RECTF& b);
void MergeRect(FS_RECTF& a, const FS_RECTF& b);
void FinalizeClusterPadding(FS_RECTF& r, float margin);

// --- Text picking and area selection -------------------------------------------------------------

// The word at a window point on the current page, one byte per character as the companion takes it
// ("?" above 0xFF); empty for none. characters, when given, gets the word as UTF-8.
std::string GetWordAtMouse(float x, float y, std::string* characters = nullptr);
// Takes the text of every character touching the rectangle between two window points.
void ExecuteAreaSelection(ImVec2 start, ImVec2 end);
// Puts UTF-8 text on the clipboard.
void CopyToClipboard(const std::string& utf8);

// --- Actions: the table of bindable actions and their dispatcher ---------------------------------

enum Intent : int32_t {
    FileOpen = 1,
    NextHit = 2,
    NextHitPage = 3,
    PrevHit = 4,
    PrevHitPage = 5,
    GoToPage = 6,
    Search = 7,
    FitWidth = 9,
    FitHeight = 10,
    FitAll = 11,
    ZoomIn = 12,
    ZoomOut = 13,
    RotateCCW = 14,
    RotateCW = 15,
    PageNext = 16,
    PagePrev = 17,
    Quit = 18,
    Reset = 19,
    About = 20,
};

struct ActionBinding {
    const char* id;      // name in keymap strings
    const char* label;   // text in the About table
    SDL_Keycode key;
    uint16_t mods;       // required modifiers (Shift 0x3, Ctrl 0xC0, Alt 0x300, GUI 0xC00); 0 none
};

// Walked in ascending Intent order.
extern std::map<Intent, ActionBinding> g_keyMappings;

// Performs one action; values outside 1 to 20 (and 8) do nothing.
void ExecuteIntent(Intent intent);

// The windows the actions open, shown while their flag is set.
extern bool g_showAboutDialog;
extern bool g_showGoToPageDialog;
extern bool g_showSearchDialog;
extern int g_goToPageTarget;              // 1-based

// --- Key bindings --------------------------------------------------------------------------------

// The Intent a key press with the held modifiers (SDL mask) runs, 0 for none.
int MatchKeyBinding(SDL_Keycode key, uint16_t heldMods);
// A key press that reached the viewer, with the modifiers held when it was pressed (SDL mask): runs
// its binding; Escape without one hides Part Find.
void HandleKeyPress(SDL_Keycode key, uint16_t heldMods);
// Applies a keymap string "id:key name:modifiers;..."; null or empty does nothing.
void DecodeKeymapFromDDI(const char* keymap);
uint16_t StringToModMask(const std::string& modifiers);

// --- Input events and pointer gestures -----------------------------------------------------------

extern bool g_isDragging;         // left-button pan in progress
extern bool g_isRightDragging;    // right-button area selection in progress
extern ImVec2 g_selectionStart;   // window units
extern ImVec2 g_selectionEnd;     // window units
extern bool g_selectionStartSet;  // a right press recorded g_selectionStart since the last drag
extern std::string g_contextMenuWord;  // word picked with Shift+right-click

// Waits up to 16 ms for an event, then drains the queue through HandleEvent up to and including
// the first key event (the rest waits for the next frame). True when any came.
bool ProcessEvents();
// Handles one event of the drain (the user-interface library sees it first).
void HandleEvent(const SDL_Event& event);
// The wheel step: zoom by 1 + wheelY * g_zoomRate about the window point (mx, my). Nothing without
// a current page.
void WheelZoom(float wheelY, float mx, float my);
// Tracks a right drag and runs the area selection when it ends.
void TrackRightDrag();
// On a right click over the page (not one ending a drag): sends the word under the mouse to the
// companion and copies it; with Shift, or with no word there, opens the context menu instead.
void HandleRightClickPick();
// Draws the selection rectangle while a right drag is in progress.
void DrawSelectionRectangle();

// --- Open-file dialog ----------------------------------------------------------------------------

extern std::mutex g_fileLoadMutex;        // guards g_pendingPdfLoad
extern std::string g_pendingPdfLoad;      // path chosen in the open-file dialog (any thread)

// Shows the open-file dialog and returns at once; the choice arrives in g_pendingPdfLoad.
void HandleFileOpen();
// The dialog's completion, on any thread: the first path of a list replaces g_pendingPdfLoad; an
// empty list (cancel) does nothing; a null list (failure) is logged with SDL's error text.
void OnFileSelected(void* userdata, const char* const* filelist, int filter);
// The dialog's worker: runs zenity's file selection (attached to the X11 window id, when given) and
// reports through OnFileSelected: one path, an empty list on cancel (status 1), a null list with
// SDL's error text set on any other failure.
void RunFileDialog(std::string attachTo);

// --- Menus, context menu and dialogs -------------------------------------------------------------

// "!pdfpartfind:" followed by the word.
std::string PartFindMessage(const std::string& word);
// Draws the "ViewContextMenu" popup while it is open and runs the item chosen.
void DrawContextMenu();
// Draws the main menu bar: the menu, and with a document the page number and the match count.
void DrawMainMenuBar();
// Shows g_openFailure in the middle of the page area while there is no page to show, and over a
// page why its text or drawing fell short.
void DrawOpenFailure();
// Draws About, Go to Page and Part Find, each while its flag is set.
void DrawWindows();
