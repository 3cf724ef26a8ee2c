// The actions of the viewer: the table of bindable actions and the dispatcher that performs them,
// with the visibility of the windows the actions open. Menus, key bindings, the frame loop and the
// request interpreter all call in here; nothing here calls them.

#include "viewer.h"

// Each of these flags is only ever set to true in ExecuteIntent below; nothing here clears them
// again.
bool g_showAboutDialog = false;
bool g_showGoToPageDialog = false;
bool g_showSearchDialog = false;
// One-based, unlike g_currentPageIdx: the GoToPage action seeds it as the current index plus one,
// so on the first page (index 0) it reads 1.
int g_goToPageTarget = 1;

// Keyed by Intent; each entry holds a name, a menu label, a key and its modifiers. NextHit and
// NextHitPage share the N key and differ only by Shift, as do PrevHit and PrevHitPage with P.
std::map<Intent, ActionBinding> g_keyMappings = {
    {FileOpen, {"FileOpen", "Open file", SDLK_o, KMOD_CTRL}},
    {NextHit, {"NextHit", "Next Search Result", SDLK_n, KMOD_NONE}},
    {NextHitPage, {"NextHitPage", "Next Search Result on next page", SDLK_n, KMOD_SHIFT}},
    {PrevHit, {"PrevHit", "Prev Search Result", SDLK_p, KMOD_NONE}},
    {PrevHitPage, {"PrevHitPage", "Prev Search Result on next page", SDLK_p, KMOD_SHIFT}},
    {GoToPage, {"GoToPage", "Go to page", SDLK_g, KMOD_NONE}},
    {Search, {"Search", "Open Search", SDLK_f, KMOD_CTRL}},
    {FitWidth, {"FitWidth", "Fit Width", SDLK_w, KMOD_NONE}},
    {FitHeight, {"FitHeight", "Fit Height", SDLK_h, KMOD_NONE}},
    {FitAll, {"FitAll", "Fit All", SDLK_KP_5, KMOD_NONE}},
    {ZoomIn, {"ZoomIn", "Zoom In", SDLK_EQUALS, KMOD_NONE}},
    {ZoomOut, {"ZoomOut", "Zoom Out", SDLK_MINUS, KMOD_NONE}},
    {RotateCCW, {"RotateCCW", "Rotate CCW", SDLK_COMMA, KMOD_NONE}},
    {RotateCW, {"RotateCW", "Rotate CW", SDLK_PERIOD, KMOD_NONE}},
    {PageNext, {"PageNext", "Next Page", SDLK_PAGEDOWN, KMOD_NONE}},
    {PagePrev, {"PagePrev", "Prev Page", SDLK_PAGEUP, KMOD_NONE}},
    {Quit, {"Quit", "Quit", SDLK_q, KMOD_CTRL}},
    {Reset, {"Reset", "Reset View", SDLK_HOME, KMOD_CTRL | KMOD_SHIFT}},
    {About, {"About", "Help/About", SDLK_F1, KMOD_NONE}},
};

void ExecuteIntent(Intent intent) {
    switch (intent) {
        case FileOpen: HandleFileOpen(); break;
        case NextHit: HandleNextHit(false); break;
        case NextHitPage: HandleNextHit(true); break;
        case PrevHit: HandlePrevHit(false); break;
        case PrevHitPage: HandlePrevHit(true); break;
        case GoToPage:
            g_goToPageTarget = g_currentPageIdx + 1;
            g_showGoToPageDialog = true;
            break;
        case Search: g_showSearchDialog = true; break;
        case FitWidth: FitToWidth(); break;
        case FitHeight: FitToHeight(); break;
        case FitAll: FitToPage(); break;
        // 0.8333 is close to 1/1.2, so a zoom in followed by a zoom out lands at 1.2 × 0.8333 =
        // 0.99996 of the start, not exactly on it.
        case ZoomIn: ApplyZoom(1.2f); break;
        case ZoomOut: ApplyZoom(0.8333f); break;
        case RotateCCW:
            // Adding 3 is one quarter turn back while staying in 0..3 without a negative
            // remainder: rotation 0 becomes 3.
            g_rotation = (g_rotation + 3) % 4;
            CenterOnHit();
            break;
        case RotateCW:
            g_rotation = (g_rotation + 1) % 4;
            CenterOnHit();
            break;
        // LoadPage ignores an index outside the document, so paging past the last or before the
        // first page changes nothing.
        case PageNext: LoadPage(g_currentPageIdx + 1); break;
        case PagePrev: LoadPage(g_currentPageIdx - 1); break;
        case Quit: running = false; break;
        case Reset: ResetViewDefaults(); break;
        case About: g_showAboutDialog = true; break;
    }
}
