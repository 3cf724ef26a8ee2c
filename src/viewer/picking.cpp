// Taking text off the current page with the right mouse button: the word under the pointer and the
// characters under a dragged rectangle. Both start the flash over what they took.
#include <algorithm>
#include <vector>

#include "ddi.h"
#include "utf8.h"
#include "viewer.h"

namespace {

// Blanks, control characters and the line breaks the engine inserts end a word.
bool IsWordChar(unsigned int unicode) { return unicode > 0x20; }

// One byte per character for the companion. A character above 0xFF becomes '?': its low byte could
// be 0, which would cut the message short.
char NarrowChar(unsigned int unicode) { return unicode > 0xFF ? '?' : static_cast<char>(unicode & 0xFF); }

// Appends a picked character in both forms: one byte for the companion, UTF-8 for the clipboard.
void AppendPicked(unsigned int unicode, std::string& bytes, std::string& characters) {
    bytes.push_back(NarrowChar(unicode));
    AppendUtf8(characters, unicode);
}

}  // namespace

void CopyToClipboard(const std::string& utf8) { SDL_SetClipboardText(utf8.c_str()); }

std::string GetWordAtMouse(float x, float y, std::string* charactersOut) {
    if (!g_page) return std::string();
    const ImVec2 p = ScreenToPDF(x, y);
    FPDF_TEXTPAGE textPage = GetCachedTextPage(g_currentPageIdx);
    if (!textPage) return std::string();

    const int i = FPDFText_GetCharIndexAtPos(textPage, p.x, p.y, 5.0, 5.0);
    if (i < 0) return std::string();
    const int n = FPDFText_CountChars(textPage);
    if (i >= n) return std::string();

    int start = i, end = i;
    while (start > 0 && IsWordChar(FPDFText_GetUnicode(textPage, start - 1))) --start;
    while (end < n - 1 && IsWordChar(FPDFText_GetUnicode(textPage, end + 1))) ++end;

    const int count = end - start + 1;
    std::string word, characters;
    for (int k = start; k <= end; ++k) AppendPicked(FPDFText_GetUnicode(textPage, k), word, characters);
    if (charactersOut) *charactersOut = characters;

    g_pulse.rects = TextRangeRects(textPage, TextRange{start, count});
    g_pulse.startTicks = SDL_GetTicks64();
    return word;
}

void ExecuteAreaSelection(ImVec2 start, ImVec2 end) {
    const ImVec2 p1 = ScreenToPDF(start.x, start.y);
    const ImVec2 p2 = ScreenToPDF(end.x, end.y);
    const double minX = std::min(p1.x, p2.x), maxX = std::max(p1.x, p2.x);
    const double minY = std::min(p1.y, p2.y), maxY = std::max(p1.y, p2.y);
    if (!g_page) return;
    FPDF_TEXTPAGE textPage = GetCachedTextPage(g_currentPageIdx);
    if (!textPage) return;

    const int n = FPDFText_CountChars(textPage);
    std::string text, characters;
    g_pulse.rects.clear();
    for (int i = 0; i < n; ++i) {
        double left = 0, right = 0, bottom = 0, top = 0;
        if (!FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top)) continue;
        // Selected unless wholly to one side: touching an edge is enough.
        if (left > maxX || minX > right || bottom > maxY || minY > top) continue;
        const unsigned int unicode = FPDFText_GetUnicode(textPage, i);
        if (IsWordChar(unicode)) AppendPicked(unicode, text, characters);
        g_pulse.rects.push_back(FS_RECTF{static_cast<float>(left), static_cast<float>(top),
                                         static_cast<float>(right), static_cast<float>(bottom)});
    }
    if (text.empty()) return;
    if (!detached) {
        DDI_dispatch(&ddi, text.c_str());
        CopyToClipboard(characters);
    }
    g_pulse.startTicks = SDL_GetTicks64();
}
