// The hit list of the open document: the plain full-document search, stepping through the hits hit
// by hit or page by page, and centring the view on the current hit. Also the occurrence and
// rectangle readers that the compound search and the word pick share.
#include <string_view>

#include "utf8.h"
#include "viewer.h"

std::vector<SearchHit> g_hits;
int g_currentHitIdx = -1;

void GoToHit(int idx) {
    g_currentHitIdx = idx;
    if (g_hits[idx].page != g_currentPageIdx) LoadPage(g_hits[idx].page);
    CenterOnHit();
}

namespace {

// The characters of valid UTF-8 as UTF-16 code units; false, with wide unspecified, as soon as a
// byte breaks the rules.
bool Utf8ToUtf16(std::string_view text, std::vector<unsigned short>& wide) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const size_t length = Utf8Sequence(s + i, text.size() - i, c);
        if (length == 0) return false;
        AppendUtf16(wide, c);
        i += length;
    }
    return true;
}

}  // namespace

std::vector<unsigned short> WidenQuery(const std::string& query) {
    const std::string_view text(query.c_str());  // the library reads up to the first zero unit
    std::vector<unsigned short> wide;
    wide.reserve(text.size() + 1);
    if (!Utf8ToUtf16(text, wide)) {
        // Not UTF-8: one character per byte, as Latin-1 (never sign-extended).
        wide.clear();
        for (char c : text) wide.push_back(static_cast<unsigned char>(c));
    }
    wide.push_back(0);
    return wide;
}

std::vector<TextRange> FindOccurrences(FPDF_TEXTPAGE textPage, const unsigned short* query) {
    std::vector<TextRange> found;
    FPDF_SCHHANDLE search = FPDFText_FindStart(textPage, query, 0, 0);
    if (!search) return found;
    while (FPDFText_FindNext(search))
        found.push_back({FPDFText_GetSchResultIndex(search), FPDFText_GetSchCount(search)});
    FPDFText_FindClose(search);
    return found;
}

std::vector<FS_RECTF> TextRangeRects(FPDF_TEXTPAGE textPage, const TextRange& range) {
    std::vector<FS_RECTF> rects;
    const int count = FPDFText_CountRects(textPage, range.first, range.count);
    for (int r = 0; r < count; ++r) {
        double left = 0, top = 0, right = 0, bottom = 0;
        if (FPDFText_GetRect(textPage, r, &left, &top, &right, &bottom))
            rects.push_back(FS_RECTF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                                     static_cast<float>(bottom)});
    }
    return rects;
}

void SearchFullDocument(const std::string& query) {
    if (!g_doc || query.empty()) return;
    g_hits.clear();
    const std::vector<unsigned short> wide = WidenQuery(query);
    const int pages = DocumentPageCount();
    for (int i = 0; i < pages; ++i) {
        FPDF_TEXTPAGE tp = GetCachedTextPage(i);
        if (!tp) continue;
        for (const TextRange& occurrence : FindOccurrences(tp, wide.data()))
            for (const FS_RECTF& rect : TextRangeRects(tp, occurrence)) g_hits.push_back(SearchHit{i, rect});
    }
    if (!g_hits.empty()) GoToHit(0);
}

void CenterOnHit() {
    // An index outside the list is no hit, and another page's hit cannot be placed with this page's mapping.
    if (g_currentHitIdx < 0 || static_cast<size_t>(g_currentHitIdx) >= g_hits.size()) return;
    const SearchHit& hit = g_hits[g_currentHitIdx];
    if (hit.page != g_currentPageIdx) return;
    const float cx = (hit.rect.left + hit.rect.right) / 2.0f;
    const float cy = (hit.rect.top + hit.rect.bottom) / 2.0f;
    g_offsetX = g_offsetY = 0.0f;
    const ImVec2 p = PDFToScreen(cx, cy);
    g_offsetX = static_cast<float>(g_winW) / 2.0f - p.x;
    g_offsetY = static_cast<float>(g_winH) / 2.0f - p.y;
}

void HandleNextHit(bool toNextPage) {
    if (g_hits.empty()) return;
    const int n = static_cast<int>(g_hits.size());
    int idx = 0;
    if (toNextPage) {
        for (int i = 0; i < n; ++i)
            if (g_hits[i].page > g_currentPageIdx) {
                idx = i;
                break;
            }
    } else {
        idx = g_currentHitIdx < 0 ? 0 : (g_currentHitIdx + 1) % n;
    }
    GoToHit(idx);
}

void HandlePrevHit(bool toPrevPage) {
    if (g_hits.empty()) return;
    const int n = static_cast<int>(g_hits.size());
    int idx = n - 1;
    if (toPrevPage) {
        for (int i = n - 1; i >= 0; --i)
            if (g_hits[i].page < g_currentPageIdx) {
                idx = i;
                break;
            }
    } else {
        // An index left over from a longer list counts from the end.
        const int cur = g_currentHitIdx < n ? g_currentHitIdx : n;
        idx = ((cur - 1) % n + n) % n;
    }
    GoToHit(idx);
}

void FindWordFrom(const std::string& word, ImVec2 clickedPt, bool forward) {
    const int page = g_currentPageIdx;
    SearchFullDocument(word);
    if (g_hits.empty()) return;
    const int n = static_cast<int>(g_hits.size());
    int clicked = -1;
    for (int i = 0; i < n && clicked < 0; ++i) {
        const FS_RECTF& r = g_hits[i].rect;
        if (g_hits[i].page == page && clickedPt.x >= r.left && clickedPt.x <= r.right && clickedPt.y >= r.bottom &&
            clickedPt.y <= r.top)
            clicked = i;
    }
    int idx = 0;
    if (clicked >= 0) {
        idx = forward ? (clicked + 1) % n : (clicked - 1 + n) % n;
    } else if (forward) {
        // The first hit on the current page or after it, else the first of all.
        while (idx < n && g_hits[idx].page < page) ++idx;
        if (idx == n) idx = 0;
    } else {
        // The last hit on the current page or before it, else the last of all.
        idx = n - 1;
        while (idx >= 0 && g_hits[idx].page > page) --idx;
        if (idx < 0) idx = n - 1;
    }
    GoToHit(idx);
}
