// The canvas of the drawing kit: a sheet being drawn and the box that every item widens.
#include <algorithm>
#include <cmath>

#include "kit/kit.h"

namespace sch {

void Canvas::stroke(Stroke&& s) {
    const auto finite = [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (!std::all_of(s.points.begin(), s.points.end(), finite)) return;
    for (const Point& p : s.points) ext.add(p.x, p.y);
    sheet.strokes.push_back(std::move(s));
}

void Canvas::fill(Fill&& f, bool widen) {
    if (widen)
        for (const Point& p : f.points) ext.add(p.x, p.y);
    sheet.fills.push_back(std::move(f));
}

void Canvas::text(TextItem&& t) {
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
