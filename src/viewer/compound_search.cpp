// Compound search: places on a page where a first text has a second and a third text within a
// radius, centre to centre in PDF points. The places become the shared hit list.
#include "flog.h"
#include "viewer.h"

#include <cmath>

namespace {

// Margin around a finished cluster, in PDF points.
constexpr float kClusterMargin = 3.5f;

// The first partner within the radius of a, in the library's order; merged into the cluster.
bool MergeFirstWithin(const FS_RECTF& a, const std::vector<FS_RECTF>& partners, float radius, FS_RECTF& cluster) {
    for (const FS_RECTF& partner : partners) {
        if (GetDist(a, partner) <= radius) {  // a NaN distance never pairs
            MergeRect(cluster, partner);
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<FS_RECTF> FindAllOnPage(FPDF_TEXTPAGE textPage, const std::string& query) {
    std::vector<FS_RECTF> rects;
    if (query.empty() || !textPage) return rects;
    const std::vector<unsigned short> wide = WidenQuery(query);
    for (const TextRange& occurrence : FindOccurrences(textPage, wide.data())) {
        // Only the first line of an occurrence stands for it.
        const std::vector<FS_RECTF> lines = TextRangeRects(textPage, occurrence);
        if (!lines.empty()) rects.push_back(lines.front());
    }
    return rects;
}

float GetDist(const FS_RECTF& a, const FS_RECTF& b) {
    float ax = (a.left + a.right) / 2, ay = (a.top + a.bottom) / 2;
    float bx = (b.left + b.right) / 2, by = (b.top + b.bottom) / 2;
    double dx = static_cast<double>(bx) - ax;
    double dy = static_cast<double>(by) - ay;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

void MergeRect(FS_RECTF& a, const FS_RECTF& b) {
    if (b.left < a.left) a.left = b.left;
    if (b.right > a.right) a.right = b.right;
    if (b.bottom < a.bottom) a.bottom = b.bottom;
    if (b.top > a.top) a.top = b.top;
}

void FinalizeClusterPadding(FS_RECTF& r, float margin) {
    r.left -= margin;
    r.bottom -= margin;
    r.right += margin;
    r.top += margin;
}

void SearchCompound(std::string query1, std::string query2, std::string query3, float radius) {
    if (!g_doc || query1.empty()) return;
    g_hits.clear();
    // In headless state only the first place counts.
    const bool firstOnly = !headless_data.empty();
    const int pageCount = DocumentPageCount();
    std::string unread;  // pages whose text could not be read, said after the search
    for (int i = 0; i < pageCount; ++i) {
        FPDF_TEXTPAGE textPage = GetCachedTextPage(i);
        if (!textPage) {
            unread += (unread.empty() ? "" : ", ") + std::to_string(i + 1);
            continue;
        }
        std::vector<FS_RECTF> first = FindAllOnPage(textPage, query1);
        if (first.empty()) continue;
        std::vector<FS_RECTF> second = FindAllOnPage(textPage, query2);
        std::vector<FS_RECTF> third = FindAllOnPage(textPage, query3);
        for (const FS_RECTF& a : first) {
            FS_RECTF cluster = a;
            bool foundB = query2.empty() || MergeFirstWithin(a, second, radius, cluster);
            // The third text is measured from the first text's match too, not from the cluster.
            bool foundC = foundB && (query3.empty() || MergeFirstWithin(a, third, radius, cluster));
            if (!foundC) continue;
            FinalizeClusterPadding(cluster, kClusterMargin);
            g_hits.push_back({i, cluster});
            if (firstOnly) break;
        }
        if (firstOnly && !g_hits.empty()) break;
    }
    // A search over missing text finds nothing there: the log says where it did not look.
    if (!unread.empty()) flog("%s:%d: compound search: page(s) %s not searched, their text cannot be read\n", FLOG_HERE, unread.c_str());
    // Also after a headless stop, so the index never points past a shorter list.
    if (!g_hits.empty()) GoToHit(0);
}
