// The canvas of the drawing kit: a sheet being drawn and the box that every item widens, and the
// strokes drawn on it.
#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/kit.h"

namespace sch {

// Builds the strokes the readers draw and keeps them, with fills and texts, on a canvas whose box
// widens by what it keeps. PlacedStroke scales symbol-local points, maps them through the
// placement transform and hands them to MakeStroke. Canvas::stroke then rejects a stroke with any
// non-finite point before it widens the box.
bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool AllFinite(std::span<const Point> points) { return std::all_of(points.begin(), points.end(), Finite); }

Stroke MakeStroke(PointList points, float widthPt, Color color) {
    Stroke s;
    s.points = std::move(points);
    s.width = widthPt;
    s.color = color;
    return s;
}

// Five points, the last repeating a, so one stroke closes the box: a=(0,0), b=(2,1) gives
// (0,0),(2,0),(2,1),(0,1),(0,0).
std::vector<Point> RectOutline(Point a, Point b) { return {a, {b.x, a.y}, b, {a.x, b.y}, a}; }

std::vector<Point> PinStub(Point at, float length, float deg) {
    const float a = deg * kDegToRad;
    return {at, {at.x + length * std::cos(a), at.y + length * std::sin(a)}};
}

Stroke PlacedStroke(const Transform& place, const std::vector<Point>& local, float widthPt, Color color,
                    float unitScale) {
    PointList points;
    points.reserve(local.size());
    for (const Point& p : local) points.push_back(place.apply(p.x * unitScale, p.y * unitScale));
    return MakeStroke(std::move(points), widthPt, color);
}

void Canvas::stroke(Stroke&& s) {
    // Checked before any point widens ext, so a non-finite coordinate leaves both the box and the
    // sheet untouched.
    if (!AllFinite(s.points)) return;
    for (const Point& p : s.points) ext.add(p.x, p.y);
    sheet.strokes.push_back(std::move(s));
}

void Canvas::fill(Fill&& f, bool widen) {
    if (widen)
        for (const Point& p : f.points) ext.add(p.x, p.y);
    sheet.fills.push_back(std::move(f));
}

void Canvas::text(TextItem&& t) {
    // Only the anchor widens here; the text's full box is added when the sheet is finished.
    ext.add(t.pos.x, t.pos.y);
    sheet.texts.push_back(std::move(t));
}

void Canvas::text(std::string s, Point pos, float sizePt, float rotationDeg, Color color, const char* kind) {
    TextItem t;
    t.text = std::move(s);
    t.pos = pos;
    t.size = sizePt;
    t.rotation = rotationDeg;
    t.color = color;
    t.kind = kind;
    text(std::move(t));
}

}  // namespace sch
