// The key matcher over the action table, and the keymap strings through which the companion re-binds
// keys.

#include "flog.h"
#include "viewer.h"

namespace {

// Only these four kinds count, so lock keys such as Caps Lock or Num Lock never stop a binding
// from matching.
constexpr uint16_t kCountedMods = KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI;

// A binding runs when every modifier kind it names is held; one without modifiers needs none held.
bool ModifiersSatisfy(uint16_t required, uint16_t held) {
    held &= kCountedMods;
    // Extra held modifiers are allowed: a Ctrl binding matches with Ctrl+Shift held, but a binding
    // without modifiers fails while Ctrl is held.
    if (required == 0) return held == 0;
    // Each SDL kind combines its left and right keys, so holding either side satisfies it.
    const uint16_t kinds[] = {KMOD_SHIFT, KMOD_CTRL, KMOD_ALT, KMOD_GUI};
    for (uint16_t kind : kinds)
        if ((required & kind) && !(held & kind)) return false;
    return true;
}

}  // namespace

int MatchKeyBinding(SDL_Keycode key, uint16_t heldMods) {
    // The first match in g_keyMappings order wins. A return of 0 means no binding matched.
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
    // Escape closes the search window only when no binding claims it.
    if (key == SDLK_ESCAPE) g_showSearchDialog = false;
}

uint16_t StringToModMask(const std::string& modifiers) {
    // Words are found as substrings, so "CTRL+SHIFT" sets both; text with no known word gives 0.
    if (modifiers.empty() || modifiers == "NONE") return 0;
    uint16_t mask = 0;
    auto has = [&](const char* word) { return modifiers.find(word) != std::string::npos; };
    if (has("CTRL")) mask |= KMOD_CTRL;
    if (has("SHIFT")) mask |= KMOD_SHIFT;
    if (has("ALT")) mask |= KMOD_ALT;
    if (has("GUI") || has("WIN")) mask |= KMOD_GUI;
    return mask;
}

// Entries are separated by ';', each as "id:KeyName:MODS". For example, "x:F3:CTRL+SHIFT" gives
// the binding whose id is "x" the key F3 with Ctrl and Shift. Malformed entries and unknown ids
// are skipped.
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
        // An entry needs a second colon followed by some modifier text.
        if (c2 == std::string::npos || c2 + 1 >= entry.size()) continue;
        const std::string id = entry.substr(0, c1);
        const std::string keyName = entry.substr(c1 + 1, c2 - c1 - 1);
        const size_t c3 = entry.find(':', c2 + 1);
        // Anything after a third colon is ignored.
        const std::string modText = entry.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1);

        for (auto& [intent, binding] : g_keyMappings) {
            if (id != binding.id) continue;
            const SDL_Keycode key = SDL_GetKeyFromName(keyName.c_str());
            // An unknown key name keeps the old key, but the modifiers are still replaced.
            if (key != SDLK_UNKNOWN) binding.key = key;
            binding.mods = StringToModMask(modText);
            flog("%s:%d: DDI Sync: Intent '%s' remapped to %s + %s\n", FLOG_HERE, id.c_str(), modText.c_str(),
                 keyName.c_str());
            break;
        }
    }
}
