// Taking text off the current page with the right mouse button: the word under the pointer and the
// characters under a dragged rectangle. Both start the flash over what they took.
#include <algorithm>
#include <vector>

#include "ddi.h"
#include "viewer.h"

namespace {

// Blanks, control characters and the line breaks the engine inserts end a word.
bool IsWordChar(unsigned int unicode) { return unicode > 0x20; }

// One byte per character for the companion. A character above 0xFF becomes '?': its low byte could
// be 0, which would cut the message and the clipboard short.
char NarrowChar(unsigned int unicode) { return unicode > 0xFF ? '?' : static_cast<char>(unicode & 0xFF); }

std::string NarrowedText(const unsigned short* units, int count) {
    std::string text;
    text.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) text.push_back(NarrowChar(units[i]));
    return text;
}

}  // namespace

std::string Latin1ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void CopyToClipboard(const std::string& bytes) { SDL_SetClipboardText(Latin1ToUtf8(bytes).c_str()); }

std::string GetWordAtMouse(float x, float y) {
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
    std::vector<unsigned short> units(static_cast<size_t>(count) + 1, 0);
    FPDFText_GetText(textPage, start, count, units.data());
    const std::string word = NarrowedText(units.data(), count);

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
    std::string text;
    g_pulse.rects.clear();
    for (int i = 0; i < n; ++i) {
        double left = 0, right = 0, bottom = 0, top = 0;
        if (!FPDFText_GetCharBox(textPage, i, &left, &right, &bottom, &top)) continue;
        // Selected unless wholly to one side: touching an edge is enough.
        if (left > maxX || minX > right || bottom > maxY || minY > top) continue;
        const unsigned int unicode = FPDFText_GetUnicode(textPage, i);
        if (IsWordChar(unicode)) text.push_back(NarrowChar(unicode));
        g_pulse.rects.push_back(FS_RECTF{static_cast<float>(left), static_cast<float>(top),
                                         static_cast<float>(right), static_cast<float>(bottom)});
    }
    if (text.empty()) return;
    if (!detached) {
        DDI_dispatch(&ddi, text.c_str());
        CopyToClipboard(text);
    }
    g_pulse.startTicks = SDL_GetTicks64();
}
