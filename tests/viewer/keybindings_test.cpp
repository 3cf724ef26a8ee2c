// Key matching, keymap strings and the action dispatcher.
#include "viewer_fixture.h"

namespace {

class KeyBindingsTest : public testing::Test {
protected:
    void SetUp() override {
        ResetViewer();
        // Copied after ResetViewer so the snapshot holds the default table; TearDown writes it
        // back because DecodeKeymapFromDDI changes the global g_keyMappings in place and later
        // tests expect the defaults.
        defaults_ = g_keyMappings;
    }
    void TearDown() override { g_keyMappings = defaults_; }
    std::map<Intent, ActionBinding> defaults_;
};

TEST_F(KeyBindingsTest, DefaultTable) {
    // The default table has 19 bindings, and intent value 8 is a gap with no entry.
    ASSERT_EQ(g_keyMappings.size(), 19u);
    EXPECT_EQ(g_keyMappings.count(static_cast<Intent>(8)), 0u);
    const ActionBinding& reset = g_keyMappings.at(Reset);
    EXPECT_STREQ(reset.id, "Reset");
    EXPECT_STREQ(reset.label, "Reset View");
    EXPECT_EQ(reset.key, 0x4000004A);
    // The default mask is the CTRL mask 0x00C0 ORed with the SHIFT mask 0x0003, matching the
    // "CTRL+SHIFT" keymap case below.
    EXPECT_EQ(reset.mods, 0x00C3);
    EXPECT_EQ(g_keyMappings.at(FitAll).key, 0x4000005D);
    EXPECT_EQ(g_keyMappings.at(PageNext).key, 0x4000004E);
    // The key names a keymap string uses resolve to the default keys.
    EXPECT_EQ(SDL_GetKeyFromName("PageDown"), g_keyMappings.at(PageNext).key);
    EXPECT_EQ(SDL_GetKeyFromName("Keypad 5"), g_keyMappings.at(FitAll).key);
    EXPECT_EQ(SDL_GetKeyFromName("="), g_keyMappings.at(ZoomIn).key);
}

TEST_F(KeyBindingsTest, MatcherOverModifierState) {
    // Binds About to F1 with GUI, so the table can show that a GUI binding needs GUI held while
    // the other bindings reject GUI.
    DecodeKeymapFromDDI("About:F1:GUI");
    struct Case {
        const char* name;
        SDL_Keycode key;
        uint16_t held;
        int want;
    } cases[] = {
        {"N", SDLK_n, 0, NextHit},
        {"Shift+N", SDLK_n, KMOD_LSHIFT, NextHitPage},
        {"Ctrl+Shift+N", SDLK_n, KMOD_RCTRL | KMOD_LSHIFT, NextHitPage},
        {"Ctrl+N", SDLK_n, KMOD_LCTRL, 0},
        {"N with Num Lock", SDLK_n, KMOD_NUM | KMOD_CAPS, NextHit},
        {"GUI+N", SDLK_n, KMOD_LGUI, 0},
        {"Ctrl+Home", SDLK_HOME, KMOD_LCTRL, 0},
        {"Ctrl+Shift+Home", SDLK_HOME, KMOD_LCTRL | KMOD_RSHIFT, Reset},
        {"Shift+P", SDLK_p, KMOD_RSHIFT, PrevHitPage},
        {"Q", SDLK_q, 0, 0},
        {"Ctrl+Q", SDLK_q, KMOD_RCTRL, Quit},
        {"GUI binding without GUI", SDLK_F1, 0, 0},
        {"GUI binding with GUI", SDLK_F1, KMOD_RGUI, About},
        {"unbound", SDLK_z, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MatchKeyBinding gives the matching intent, or 0 when nothing matches. Num Lock and Caps
        // Lock in the held state do not stop a match.
        EXPECT_EQ(MatchKeyBinding(c.key, c.held), c.want);
    }
}

TEST_F(KeyBindingsTest, KeymapStrings) {
    // Each case gives one keymap and the binding it should leave behind. A wrong-case or unknown
    // intent, or a missing or empty modifier field, leaves the default. An unknown key name keeps
    // the default key but still applies the modifiers. A later entry for the same intent wins.
    struct Case {
        const char* keymap;
        Intent intent;
        SDL_Keycode key;
        uint16_t mods;
    } cases[] = {
        {"NextHit:X:NONE", NextHit, SDLK_x, 0},
        {"NextHit:nosuchkey:CTRL", NextHit, SDLK_n, 0x00C0},
        {"nexthit:X:CTRL", NextHit, SDLK_n, 0},
        {"Bogus:X:CTRL", NextHit, SDLK_n, 0},
        {"NextHit:X:NONE;NextHit:Y:SHIFT", NextHit, SDLK_y, 0x0003},
        {"NextHit:X", NextHit, SDLK_n, 0},
        {"NextHit:X:", NextHit, SDLK_n, 0},
        {";;", NextHit, SDLK_n, 0},
        {"NextHit::SHIFT", NextHit, SDLK_n, 0x0003},
        {"NextHit:X:CTRL:ALT", NextHit, SDLK_x, 0x00C0},
        {"Reset:Home:CTRL+SHIFT\n", Reset, SDLK_HOME, 0x00C3},
        {"Reset:End:ALT;", Reset, SDLK_END, 0x0300},
        {"FitAll:W:NONE; NextHit:X:CTRL", NextHit, SDLK_n, 0},
        {"FitAll:W:NONE; NextHit:X:CTRL", FitAll, SDLK_w, 0},
        {"", NextHit, SDLK_n, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keymap);
        // The defaults are restored before each case so one keymap cannot leak into the next.
        g_keyMappings = defaults_;
        DecodeKeymapFromDDI(c.keymap);
        EXPECT_EQ(g_keyMappings.at(c.intent).key, c.key);
        EXPECT_EQ(g_keyMappings.at(c.intent).mods, c.mods);
    }
    // A null keymap is passed once at the end; the test only needs the call to return.
    DecodeKeymapFromDDI(nullptr);
}

TEST_F(KeyBindingsTest, LowerIntentWinsOnASharedKey) {
    // Plain N is now shared by FitWidth and NextHit, and the lookup returns NextHit.
    DecodeKeymapFromDDI("FitWidth:N:NONE");
    EXPECT_EQ(MatchKeyBinding(SDLK_n, 0), NextHit);
}

TEST_F(KeyBindingsTest, ModifierMasks) {
    struct Case {
        const char* text;
        uint16_t mask;
    } cases[] = {
        {"NONE", 0},          {"", 0},         {"CTRL", 0x00C0},          {"ctrl", 0},
        {"NONE+CTRL", 0x00C0}, {"GUI", 0x0C00}, {"CTRL+SHIFT+ALT+WIN", 0x0FC3}, {"SHIFT\r\n", 0x0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Modifier names are case-sensitive, joined by "+", and trailing CR/LF is dropped. WIN
        // gives the same bits as GUI, so "CTRL+SHIFT+ALT+WIN" is 0x00C0|0x0003|0x0300|0x0C00 =
        // 0x0FC3.
        EXPECT_EQ(StringToModMask(c.text), c.mask);
    }
}

TEST_F(KeyBindingsTest, UnknownIntentsDoNothing) {
    running = true;
    g_zoom = 1.5f;
    // Values with no binding (0, 8, 21, -1) must leave the run flag, zoom, rotation and every
    // dialog flag as they were.
    for (int value : {0, 8, 21, -1}) {
        ExecuteIntent(static_cast<Intent>(value));
        EXPECT_TRUE(running);
        EXPECT_EQ(g_zoom, 1.5f);
        EXPECT_EQ(g_rotation, 0);
        EXPECT_FALSE(g_showAboutDialog || g_showGoToPageDialog || g_showSearchDialog);
    }
}

TEST_F(KeyBindingsTest, Actions) {
    static const std::string path = WriteTestPdf("keys_pages.pdf", {TestPage{}, TestPage{}, TestPage{}});
    LoadPDF(path);
    ExecuteIntent(PageNext);
    EXPECT_EQ(g_currentPageIdx, 1);
    ExecuteIntent(PagePrev);
    // Paging stops at the first page, so the second PagePrev from index 0 stays at 0.
    ExecuteIntent(PagePrev);
    EXPECT_EQ(g_currentPageIdx, 0);

    // Rotation counts quarter turns modulo 4: one counter-clockwise step from 0 wraps to 3, and
    // two clockwise steps then give 5, which is 1.
    ExecuteIntent(RotateCCW);
    EXPECT_EQ(g_rotation, 3);
    ExecuteIntent(RotateCW);
    ExecuteIntent(RotateCW);
    EXPECT_EQ(g_rotation, 1);

    g_zoom = 1;
    ExecuteIntent(ZoomIn);
    EXPECT_FLOAT_EQ(g_zoom, 1.2f);
    ExecuteIntent(ZoomOut);
    EXPECT_LT(g_zoom, 1.0f);  // 1.2 * 0.8333 is just below 1

    LoadPage(2);
    // The dialog is pre-filled with the one-based number of the current page, so index 2 becomes
    // 3.
    ExecuteIntent(GoToPage);
    EXPECT_EQ(g_goToPageTarget, 3);
    EXPECT_TRUE(g_showGoToPageDialog);
    ExecuteIntent(Search);
    EXPECT_TRUE(g_showSearchDialog);
    // Escape goes through HandleKeyPress directly rather than through an intent, and closes the
    // search dialog.
    HandleKeyPress(SDLK_ESCAPE, 0);
    EXPECT_FALSE(g_showSearchDialog);

    running = true;
    ExecuteIntent(Quit);
    EXPECT_FALSE(running);
}

}  // namespace
