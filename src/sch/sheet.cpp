// Helpers every schematic reader shares: the final mapping of a sheet onto its page, the two text
// helpers that keep texts readable, and the report of a failed load.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "flog.h"
#include "kit/kit.h"
#include "sch.h"

namespace sch {

void PointList::reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > UINT32_MAX) throw std::length_error("PointList::reserve");
    Point* grown = new Point[n];
    std::copy(begin(), end(), grown);
    if (onHeap()) delete[] points_.heap;
    points_.heap = grown;
    capacity_ = static_cast<uint32_t>(n);
}

void PointList::assign(const Point* first, const Point* last) {
    const auto n = static_cast<size_t>(last - first);
    if (n > capacity_) {
        // Exactly as many as given: nothing of the old points is kept.
        if (n > UINT32_MAX) throw std::length_error("PointList::assign");
        Point* fresh = new Point[n];
        if (onHeap()) delete[] points_.heap;
        points_.heap = fresh;
        capacity_ = static_cast<uint32_t>(n);
    }
    std::copy(first, last, data());
    size_ = static_cast<uint32_t>(n);
}

void PointList::swap(PointList& other) noexcept {
    std::swap(points_, other.points_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

namespace {

bool Far(const Point& p) { return std::fabs(p.x) > kFarUnits || std::fabs(p.y) > kFarUnits; }

bool AnyFar(std::span<const Point> points) { return std::any_of(points.begin(), points.end(), Far); }

// How many items of a sheet were left out, and why.
struct LeftOut {
    size_t far = 0;    // a point farther out than any real drawing
    size_t large = 0;  // a stroke wider or a text larger than any page
};

// Items that would poison the page are dropped whole: a coordinate that is not a finite number, or
// one farther out than any real drawing (which the box never took in either); a stroke width or
// text size that is not finite, or beyond the widest page a box within the far limit makes (in
// points), which would cover every page and only carries numbers no PDF reader holds.
LeftOut DropUnplaceable(Sheet& sheet, const PageMapping& mapping) {
    LeftOut out;
    const float largestPt = 2 * kFarUnits * mapping.ptPerUnit;
    auto count = [](size_t& n, bool dropped) {
        n += dropped ? 1 : 0;
        return dropped;
    };
    std::erase_if(sheet.strokes, [&](const Stroke& s) {
        return !AllFinite(s.points) || !std::isfinite(s.width) || count(out.far, AnyFar(s.points)) ||
               count(out.large, std::fabs(s.width) > largestPt);
    });
    std::erase_if(sheet.fills, [&](const Fill& f) { return !AllFinite(f.points) || count(out.far, AnyFar(f.points)); });
    std::erase_if(sheet.texts, [&](const TextItem& t) {
        return !Finite(t.pos) || !std::isfinite(t.size) || !std::isfinite(t.rotation) || count(out.far, Far(t.pos)) ||
               count(out.large, std::fabs(t.size) > largestPt);
    });
    return out;
}

// Widens the box by every drawn text's estimated box, so no character lies beyond the page edge.
// The boxes are in points around the anchor: they turn into native units here.
Extents WithTextBoxes(const Sheet& sheet, Extents ext, const PageMapping& mapping) {
    const float perPt = 1.0f / mapping.ptPerUnit;
    const float ySign = mapping.flipY ? -1.0f : 1.0f;
    for (const TextItem& t : sheet.texts) {
        if (t.text.empty()) continue;
        const float shownDeg = mapping.readableTexts ? ReadableDeg(t.rotation, false) : t.rotation;
        for (const Point& c : TextBoxCorners(t.text, t.size, shownDeg)) {
            const float x = t.pos.x + c.x * perPt, y = t.pos.y + ySign * c.y * perPt;
            if (std::isfinite(x) && std::isfinite(y)) ext.add(x, y);
        }
    }
    return ext;
}

}  // namespace

void FinishSheet(Sheet&& sheet, const Extents& drawn, const PageMapping& mapping, SchDoc& doc) {
    const LeftOut left = DropUnplaceable(sheet, mapping);
    if (left.far)
        flog("%s:%d: schematic: sheet %zu: %zu items left out, farther from the origin than any real drawing\n",
             FLOG_HERE, doc.sheets.size() + 1, left.far);
    if (left.large)
        flog("%s:%d: schematic: sheet %zu: %zu items left out, wider or larger than any page\n", FLOG_HERE,
             doc.sheets.size() + 1, left.large);
    const Extents ext = WithTextBoxes(sheet, drawn, mapping);
    float minX = ext.minX, minY = ext.minY, maxX = ext.maxX, maxY = ext.maxY;
    // A box that only ever saw NaN, or was widened to infinity, has no usable bounds: it counts as
    // empty, so the page gets the reader's blank size instead of a non-finite one.
    const bool usable = ext.valid && std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) &&
                        std::isfinite(maxY) && minX <= maxX && minY <= maxY;
    if (!usable) {
        minX = 0;
        minY = 0;
        maxX = mapping.blankW;
        maxY = mapping.blankH;
    }
    const float m = mapping.marginUnits;
    const float k = mapping.ptPerUnit;
    const float h = maxY - minY;
    auto map = [&](Point& p) {
        p.x = (p.x - minX + m) * k;
        p.y = mapping.flipY ? (h - (p.y - minY) + m) * k : (p.y - minY + m) * k;
    };
    for (Stroke& s : sheet.strokes)
        for (Point& p : s.points) map(p);
    for (Fill& f : sheet.fills)
        for (Point& p : f.points) map(p);
    for (TextItem& t : sheet.texts) {
        map(t.pos);
        if (mapping.readableTexts) t.rotation = ReadableDeg(t.rotation, false);
    }

    sheet.width = (maxX - minX + 2 * m) * k;
    sheet.height = (h + 2 * m) * k;
    sheet.name = mapping.sheetName ? mapping.sheetName : "";
    doc.sheets.push_back(std::move(sheet));
}

float Normalize360(float deg) {
    // An angle from a file may be NaN or infinite; it reads as no turn at all.
    if (!std::isfinite(deg)) return 0.0f;
    // A remainder instead of stepping by 360, which would never end for a huge angle.
    float a = std::fmod(deg, 360.0f);
    if (a < 0) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;
    return a;
}

float ReadableDeg(float deg, bool spin, bool* flipped) {
    if (flipped) *flipped = false;
    if (!std::isfinite(deg)) return 0.0f;
    if (spin) return deg;
    float a = Normalize360(deg);
    if (a > 90.0f && a <= 270.0f) {
        a -= 180.0f;
        if (a < 0) a += 360.0f;
        if (flipped) *flipped = true;
    }
    return a;
}

void AnchorCompensate(float& x, float& y, float deg, bool flipped, int32_t nchars, float size) {
    if (!flipped) return;
    const float w = static_cast<float>(nchars) * size * 0.6f;
    const float a = kPi * deg / 180.0f;
    x = x - w * std::cos(a);
    y = y - size * std::sin(a);
}

bool ReportFailure(SchDoc& doc, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    flog("%s:%d: %s\n", file, line, message.c_str());
    if (doc.failure.empty()) doc.failure = std::move(message);
    return false;
}

}  // namespace sch
