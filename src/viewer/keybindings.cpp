// The action dispatcher over Intent numbers, the key-binding table with its matcher, and the keymap
// strings through which the companion re-binds keys.

#include "flog.h"
#include "viewer.h"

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

namespace {

constexpr uint16_t kCountedMods = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;

// A binding runs when every modifier kind it names is held; one without modifiers needs none held.
bool ModifiersSatisfy(uint16_t required, uint16_t held) {
    held &= kCountedMods;
    if (required == 0) return held == 0;
    const uint16_t kinds[] = {KMOD_SHIFT, KMOD_CTRL, KMOD_ALT, KMOD_GUI};
    for (uint16_t kind : kinds)
        if ((required & kind) && !(held & kind)) return false;
    return true;
}

}  // namespace

int MatchKeyBinding(SDL_Keycode key, uint16_t heldMods) {
    for (const auto& [intent, binding] : g_keyMappings)
        if (binding.key == key && ModifiersSatisfy(binding.mods, heldMods)) return intent;
    return 0;
}

void HandleKeyPress(SDL_Keycode key, uint16_t heldMods) {
    const int intent = MatchKeyBinding(key, heldMods);
    if (intent) {
        ExecuteIntent(static_cast<Intent>(intent));
        return;
    }
    if (key == SDLK_ESCAPE) g_showSearchDialog = false;
}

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
        case ZoomIn: ApplyZoom(1.2f); break;
        case ZoomOut: ApplyZoom(0.8333f); break;
        case RotateCCW:
            g_rotation = (g_rotation + 3) % 4;
            CenterOnHit();
            g_pdfNeedsRender = true;
            break;
        case RotateCW:
            g_rotation = (g_rotation + 1) % 4;
            CenterOnHit();
            g_pdfNeedsRender = true;
            break;
        case PageNext: LoadPage(g_currentPageIdx + 1); break;
        case PagePrev: LoadPage(g_currentPageIdx - 1); break;
        case Quit: running = false; break;
        case Reset: ResetViewDefaults(); break;
        case About: g_showAboutDialog = true; break;
    }
}

uint16_t StringToModMask(const std::string& modifiers) {
    if (modifiers.empty() || modifiers == "NONE") return 0;
    uint16_t mask = 0;
    auto has = [&](const char* word) { return modifiers.find(word) != std::string::npos; };
    if (has("CTRL")) mask |= KMOD_CTRL;
    if (has("SHIFT")) mask |= KMOD_SHIFT;
    if (has("ALT")) mask |= KMOD_ALT;
    if (has("GUI") || has("WIN")) mask |= KMOD_GUI;
    return mask;
}

void DecodeKeymapFromDDI(const char* keymap) {
    if (!keymap || !*keymap) return;
    const std::string text(keymap);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(pos, end - pos);
        pos = end + 1;

        const size_t c1 = entry.find(':');
        if (c1 == std::string::npos) continue;
        const size_t c2 = entry.find(':', c1 + 1);
        if (c2 == std::string::npos || c2 + 1 >= entry.size()) continue;
        const std::string id = entry.substr(0, c1);
        const std::string keyName = entry.substr(c1 + 1, c2 - c1 - 1);
        const size_t c3 = entry.find(':', c2 + 1);
        const std::string modText = entry.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);

        for (auto& [intent, binding] : g_keyMappings) {
            if (id != binding.id) continue;
            const SDL_Keycode key = SDL_GetKeyFromName(keyName.c_str());
            if (key != SDLK_UNKNOWN) binding.key = key;
            binding.mods = StringToModMask(modText);
            flog("%s:%d: DDI Sync: Intent '%s' remapped to %s + %s\n", FLOG_HERE, id.c_str(), modText.c_str(),
                 keyName.c_str());
            break;
        }
    }
}
