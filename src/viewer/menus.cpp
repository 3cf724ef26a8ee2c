// The interface around the page: the main menu bar with its counters, the right-click context menu,
// the About, Go to Page and Part Find windows, and the text shown when a file cannot be opened.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "ddi.h"
#include "flog.h"
#include "viewer.h"

#ifndef QUILLON_BUILD_NUMBER
// Used when the build does not define a number.
#define QUILLON_BUILD_NUMBER "1"
#endif

namespace {

constexpr float kButtonWidth = 120.0f;

void CentreNextWindow() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // ImGuiCond_Appearing centres the window only when it first shows, so the user can still move
    // it.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Passing true makes a held key fire again at the repeat rate.
bool KeyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

std::string ShortcutText(const ActionBinding& binding) {
    std::string text;
    if (binding.mods & KMOD_CTRL) text += "Ctrl+";
    if (binding.mods & KMOD_SHIFT) text += "Shift+";
    if (binding.mods & KMOD_ALT) text += "Alt+";
    // Ctrl, Shift and Alt are written in that fixed order, then SDL's key name, as in
    // "Ctrl+Shift+F".
    return text + SDL_GetKeyName(binding.key);
}

// The key table is the one part of About that grows (with the font size); it scrolls so that the
// window, centred in the space below the menu bar, never grows past it and Close stays in view.
void DrawAboutWindow() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Clamped to at least 1 so the size constraint stays positive in a tiny work area.
    const float maxHeight = std::max(viewport->WorkSize.y - 2.0f * style.WindowPadding.y, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                   viewport->WorkPos.y + viewport->WorkSize.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(viewport->WorkSize.x, maxHeight));
    if (ImGui::Begin("Help/About", &g_showAboutDialog,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        SDL_version linked;
        SDL_GetVersion(&linked);
        ImGui::TextUnformatted("Korvid Schematic Viewer");
        ImGui::Text("Build: %s, %s", QUILLON_BUILD_NUMBER, __DATE__ " " __TIME__);
        ImGui::Separator();
        ImGui::Text("PDFium: %s", "7906");
        ImGui::Text("ImGui: %s", IMGUI_VERSION);
        ImGui::Text("Linked SDL: %u.%u.%u", linked.major, linked.minor, linked.patch);
        ImGui::Text("Compiled SDL: %u.%u.%u", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
        ImGui::TextUnformatted("Keyboard Shortcuts:");

        // A scrolling table does not widen the window to its columns: both are sized here.
        const char* const kActionHeader = "Action";
        const char* const kShortcutHeader = "Key / Shortcut";
        float actionWidth = ImGui::CalcTextSize(kActionHeader).x;
        float shortcutWidth = ImGui::CalcTextSize(kShortcutHeader).x;
        for (const auto& [intent, binding] : g_keyMappings) {
            actionWidth = std::max(actionWidth, ImGui::CalcTextSize(binding.label).x);
            shortcutWidth = std::max(shortcutWidth, ImGui::CalcTextSize(ShortcutText(binding).c_str()).x);
        }
        // The width adds two cell paddings per column, room for the scrollbar so it does not cover
        // the shortcut column, and a few pixels for the borders.
        const float tableWidth = actionWidth + shortcutWidth + 4.0f * style.CellPadding.x + style.ScrollbarSize + 3.0f;
        const float rowHeight = ImGui::GetTextLineHeight() + 2.0f * style.CellPadding.y;
        // The +1 counts the header row.
        const float fullTable = rowHeight * static_cast<float>(g_keyMappings.size() + 1) + 2.0f;
        // The footer leaves room for the separator and the Close button below the table.
        const float footer = 2.0f * style.ItemSpacing.y + ImGui::GetFrameHeight() + style.WindowPadding.y;
        // GetCursorPosY is the height the text above the table already takes.
        const float room = maxHeight - ImGui::GetCursorPosY() - footer;
        // With rows 20 high and 30 bindings, fullTable is 622. If room is 400, the table is 400
        // high and scrolls. It never drops below 60, three rows.
        const float tableHeight = std::max(std::min(fullTable, room), 3.0f * rowHeight);
        if (ImGui::BeginTable("KeyMapTable", 2,
                              ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInner | ImGuiTableFlags_BordersOuter |
                                  ImGuiTableFlags_ScrollY,
                              ImVec2(tableWidth, tableHeight))) {
            // Freezes the header row so it stays visible while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn(kActionHeader, ImGuiTableColumnFlags_WidthFixed, actionWidth);
            ImGui::TableSetupColumn(kShortcutHeader, ImGuiTableColumnFlags_WidthFixed, shortcutWidth);
            ImGui::TableHeadersRow();
            for (const auto& [intent, binding] : g_keyMappings) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::TextUnformatted(binding.label);
                ImGui::TableSetColumnIndex(1);
                ImGui::TextUnformatted(ShortcutText(binding).c_str());
            }
            ImGui::EndTable();
        }
        ImGui::Separator();
        if (ImGui::Button("Close")) g_showAboutDialog = false;
        if (KeyPressed(ImGuiKey_Escape)) g_showAboutDialog = false;
    }
    ImGui::End();
}

void DrawGoToPageWindow() {
    CentreNextWindow();
    if (ImGui::Begin("Go to Page", &g_showGoToPageDialog, ImGuiWindowFlags_NoResize)) {
        // Puts keyboard focus in the number field when the window opens, so typing starts at once.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::Text("Enter page number (1 to %d):", DocumentPageCount());
        ImGui::InputInt("##gotopagenum", &g_goToPageTarget, 1);
        // Enter in the field, or leaving it after an edit, counts the same as OK.
        bool go = ImGui::IsItemDeactivatedAfterEdit();
        ImGui::Separator();
        go |= ImGui::Button("OK", ImVec2(kButtonWidth, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) g_showGoToPageDialog = false;
        if (go) {
            // The field is 1-based, as the prompt shows; LoadPage takes a 0-based index.
            LoadPage(g_goToPageTarget - 1);
            g_showGoToPageDialog = false;
        }
        if (KeyPressed(ImGuiKey_Escape)) g_showGoToPageDialog = false;
    }
    ImGui::End();
}

void DrawPartFindWindow() {
    // A size of zero lets the window fit its contents.
    ImGui::SetNextWindowSize(ImVec2(0, 0));
    if (ImGui::Begin("Part Find (Compound Search)", &g_showSearchDialog, ImGuiWindowFlags_NoResize)) {
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::TextDisabled("%s", "Finds up to 3 strings within a specific radius.");
        ImGui::Separator();
        ImGui::InputText("Query 1", g_searchBuffer, sizeof g_searchBuffer);
        ImGui::InputText("Query 2", g_searchBuffer2, sizeof g_searchBuffer2);
        ImGui::InputText("Query 3", g_searchBuffer3, sizeof g_searchBuffer3);
        ImGui::Separator();
        ImGui::SliderFloat("Radius (pts)", &g_searchRadius, 5.0f, 200.0f, "%.0f");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Maximum distance between matches in PDF points");
        ImGui::Separator();
        // Only sets a flag; the search itself runs wherever triggerSearch is read.
        if (ImGui::Button("Search", ImVec2(kButtonWidth, 0))) triggerSearch = true;
        ImGui::SameLine();
        if (ImGui::Button("Clear", ImVec2(kButtonWidth, 0))) {
            g_searchBuffer[0] = g_searchBuffer2[0] = g_searchBuffer3[0] = '\0';
            g_hits.clear();
            // A current index into an empty list would point nowhere.
            g_currentHitIdx = -1;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(kButtonWidth, 0))) g_showSearchDialog = false;
        // Enter starts a search while this window is open and not collapsed.
        if (KeyPressed(ImGuiKey_Enter) || KeyPressed(ImGuiKey_KeyPadEnter)) triggerSearch = true;
    }
    ImGui::End();
}

}  // namespace

// Builds the message that asks the companion to find a part: "R12" becomes "!pdfpartfind:R12".
std::string PartFindMessage(const std::string& word) { return fmt::format("!pdfpartfind:{}", word); }

void DrawMainMenuBar() {
    // Per ImGui's rule, EndMainMenuBar is called only when BeginMainMenuBar returned true.
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("KorvidPDF")) {
        if (ImGui::MenuItem("Open")) ExecuteIntent(FileOpen);
        if (ImGui::MenuItem("Search")) ExecuteIntent(Search);
        if (ImGui::MenuItem("About")) ExecuteIntent(About);
        if (ImGui::MenuItem("Quit")) running = false;
        ImGui::EndMenu();
    }
    if (g_doc) {
        const float avail = ImGui::GetContentRegionAvail().x;
        // Places the page counter 300 pixels short of the end of the space left in the bar.
        ImGui::SameLine(avail - 300.0f);
        ImGui::TextDisabled("%s", "|");
        ImGui::SameLine();
        // The page index is 0-based, so it is shown plus one.
        ImGui::Text("Pg %d/%d", g_currentPageIdx + 1, FPDF_GetPageCount(g_doc));
    }
    if (!g_hits.empty()) {
        ImGui::SameLine();
        // A nonzero g_theme picks dark orange, otherwise yellow.
        const ImVec4 colour = g_theme ? ImVec4(0.7f, 0.2f, 0.0f, 1.0f) : ImVec4(1.0f, 0.8f, 0.0f, 1.0f);
        // With no current hit (index -1) the counter reads "Match 0/N".
        ImGui::TextColored(colour, "[Match %d/%d]", g_currentHitIdx + 1, static_cast<int>(g_hits.size()));
    }
    ImGui::EndMainMenuBar();
}

void DrawContextMenu() {
    if (!ImGui::BeginPopup("ViewContextMenu")) return;
    // Where the menu opened: the occurrence clicked, which Find next/prev step from. Read before any
    // item is chosen, as choosing one closes the menu.
    const ImVec2 at = ImGui::GetMousePosOnOpeningCurrentPopup();
    const ImVec2 clicked = ScreenToPDF(at.x, at.y);
    // The word is set only when a Shift+right-click landed on a word, so only then are these part
    // items listed.
    if (!g_contextMenuWord.empty()) {
        if (ImGui::MenuItem(fmt::format("Search for part '{}'", g_contextMenuWord).c_str())) {
            const std::string message = PartFindMessage(g_contextMenuWord);
            // Also printed to stdout and flushed, so the request shows up at once in a piped log.
            std::printf("%s:%d: Requesting Korvid invoke partfind with '%s'\n", FLOG_HERE, message.c_str());
            std::fflush(stdout);
            DDI_dispatch(&ddi, message.c_str());
        }
        if (ImGui::MenuItem(fmt::format("Find next '{}'", g_contextMenuWord).c_str()))
            FindWordFrom(g_contextMenuWord, clicked, true);
        if (ImGui::MenuItem(fmt::format("Find prev '{}'", g_contextMenuWord).c_str()))
            FindWordFrom(g_contextMenuWord, clicked, false);
    }
    if (ImGui::MenuItem("Search")) ExecuteIntent(Search);
    if (ImGui::MenuItem("Rotate CCW")) ExecuteIntent(RotateCCW);
    if (ImGui::MenuItem("Rotate CW")) ExecuteIntent(RotateCW);
    if (ImGui::MenuItem("Fit to Page")) ExecuteIntent(FitAll);
    if (ImGui::MenuItem("Fit Width")) ExecuteIntent(FitWidth);
    if (ImGui::MenuItem("Fit Height")) ExecuteIntent(FitHeight);
    ImGui::Separator();
    if (ImGui::MenuItem("Quit")) ExecuteIntent(Quit);
    // The menu holds the keys while it is open; Escape lets go of it.
    if (KeyPressed(ImGuiKey_Escape)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void DrawOpenFailure() {
    // Without a page, why the document shows none; with one, why its text or its drawing fell short.
    std::string message = g_page ? PageTextFailure(g_currentPageIdx) : g_openFailure;
    if (g_page) {
        const std::string drawing = PageDrawFailure(g_page, g_currentPageIdx);
        // The newline goes in only when both parts are non-empty.
        message += (message.empty() || drawing.empty() ? "" : "\n") + drawing;
        // The first letter is capitalised because the joined text may start mid-sentence.
        if (!message.empty()) message[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(message[0])));
    }
    if (message.empty()) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float wrapWidth = std::max(viewport->WorkSize.x - 40.0f, 1.0f);
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    // Each line centred on its own; the block centred in the space below the menu bar, or at its top
    // over a page.
    std::vector<std::pair<std::string, ImVec2>> lines;
    float blockHeight = 0.0f;
    size_t begin = 0;
    // Using <= keeps the final piece: "a\nb" gives the lines "a" and "b", and a trailing newline
    // gives an empty last line.
    while (begin <= message.size()) {
        size_t end = message.find('\n', begin);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(begin, end - begin);
        // The line is measured with the same wrap width used for drawing, so a wrapped line's
        // height matches its spacing.
        const ImVec2 size = ImGui::CalcTextSize(line.c_str(), nullptr, false, wrapWidth);
        blockHeight += size.y;
        lines.emplace_back(std::move(line), size);
        begin = end + 1;
    }
    // Over a page, the block starts half a font height below the menu bar so the page stays
    // visible.
    float y = viewport->WorkPos.y + (g_page ? fontSize / 2.0f : (viewport->WorkSize.y - blockHeight) / 2.0f);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    for (const auto& [line, size] : lines) {
        const ImVec2 pos(viewport->WorkPos.x + (viewport->WorkSize.x - size.x) / 2.0f, y);
        dl->AddText(font, fontSize, pos, IM_COL32(160, 0, 0, 255), line.c_str(), nullptr, wrapWidth);
        y += size.y;
    }
}

// Each window is drawn only while its flag is set. Their Close, Cancel and Escape handlers clear
// the flags, which hides them from the next frame on.
void DrawWindows() {
    if (g_showAboutDialog) DrawAboutWindow();
    if (g_showGoToPageDialog) DrawGoToPageWindow();
    if (g_showSearchDialog) DrawPartFindWindow();
}
