// EasyEDA Pro 2 symbols: unit and size rules, the curve samplers, and the drawing of one part of a
// SYMBOL document at a component's place, in page millimetres with y up.
#include <cmath>
#include <cstdio>

#include "easyeda_pro2.h"

namespace sch {

namespace {

// Two pi in double precision gives the sample angles of both curve samplers; the float kPi below
// only turns degrees into radians.
constexpr double kFullTurn = 6.283185307179586;
constexpr float kPi = 3.1415927f;

// Transforms the points (stream units) onto the page and appends them as one stroke; fewer than
// two points draw nothing. Huge numbers can sample into infinities; such a stroke is left out
// whole, so it cannot blow up the page's box.
void EmitPoints(const PointList& pts, Color color, float widthPt, float rotation, float originX, float originY,
                bool mirror, Sheet& sheet, Extents& extents) {
    if (pts.size() < 2) return;
    Stroke stroke;
    stroke.color = color;
    stroke.width = widthPt;
    stroke.points.reserve(pts.size());
    for (const auto& [x, y] : pts) {
        Point p;
        XformEEP2(rotation, originX, originY, mirror, EEP2toMM(x), EEP2toMM(y), p.x, p.y);
        // Returning here drops the whole stroke, points already placed included; the extents grow
        // only after every point has passed, so an abandoned stroke leaves the page box untouched.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        stroke.points.push_back(p);
    }
    for (const Point& p : stroke.points) extents.add(p.x, p.y);
    sheet.strokes.push_back(std::move(stroke));
}

// Only the anchor goes through the placement; the text keeps its own angle as given, so the
// component's rotation is not added to rotationDeg.
void EmitText(const minijson::JValue& body, const std::string& value, float rotationDeg, Color color,
              const char* kind, float rotation, float originX, float originY, bool mirror, Sheet& sheet,
              Extents& extents) {
    TextItem t;
    XformEEP2(rotation, originX, originY, mirror, EEP2toMM(body.get("x").asFloat(0)),
              EEP2toMM(body.get("y").asFloat(0)), t.pos.x, t.pos.y);
    t.text = FlattenText(value);
    t.size = EEP2TextHeightPt(body);
    t.rotation = rotationDeg;
    t.color = color;
    t.kind = kind;
    extents.add(t.pos.x, t.pos.y);
    sheet.texts.push_back(std::move(t));
}

// A record belongs to the component's part when either side names no part or both name the same.
bool BelongsToPart(const minijson::JValue& body, const std::string& partId) {
    if (partId.empty()) return true;
    const std::string own = body.get("partId").asString();
    return own.empty() || own == partId;
}

}  // namespace

// fmod keeps the sign of its input, so -450 gives -90 and 720 gives 0; callers get a value in
// (-360, 360).
float EEP2Angle(const minijson::JValue& body, const char* key) {
    // asFloat already answers 0 for anything not finite; the remainder keeps huge angles exact.
    return std::fmod(body.get(key).asFloat(0), 360.0f);
}

// Converts a width in stream units to points and raises anything below EEP2_MIN_STROKE_PT to that
// minimum, so zero or tiny widths still draw.
float EEP2StrokeWidthPtConst(float w) {
    const float pt = EEP2toMM(w) * kPtPerMm;
    return pt > EEP2_MIN_STROKE_PT ? pt : EEP2_MIN_STROKE_PT;
}

// A missing, zero or negative strokeWidth falls back to one stream unit before conversion; the
// negated test also sends NaN to the fallback.
float EEP2StrokeWidthPt(const minijson::JValue& body) {
    float w = body.get("strokeWidth").asFloat(0);
    if (!(w > 0)) w = 1;
    return EEP2StrokeWidthPtConst(w);
}

// Same fallback rule as stroke widths, with 6.75 stream units as the default font size.
float EEP2TextHeightPt(const minijson::JValue& body) {
    float f = body.get("fontSize").asFloat(0);
    if (!(f > 0)) f = 6.75f;
    return EEP2toMM(f) * kPtPerMm;
}

// Order matters: y is negated first, then x mirrored, then the point turned counter-clockwise and
// shifted. With rotation 90, local (0, 2) becomes (0, -2), then turns to about (originX + 2,
// originY).
void XformEEP2(float rotation, float originX, float originY, bool mirror, float localX, float localY,
               float& outX, float& outY) {
    localY = -localY;
    if (mirror) localX = -localX;
    const float a = kPi * rotation / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    outX = localX * c - localY * s + originX;
    outY = localX * s + localY * c + originY;
}

// Appends n + 1 points without clearing out; the last sample at a full turn repeats the first,
// closing the loop. Radii are taken as absolute values, and n below 1 adds nothing.
void EllipseToPolyline(float cx, float cy, float rx, float ry, PointList& out, int n) {
    if (n < 1) return;
    const double ax = std::fabs(rx), ay = std::fabs(ry);
    for (int i = 0; i <= n; ++i) {
        const double t = kFullTurn * i / n;
        out.emplace_back(static_cast<float>(cx + ax * std::cos(t)), static_cast<float>(cy + ay * std::sin(t)));
    }
}

// Fits the circle through start, reference and end and samples from start to end on the side
// holding the reference. Start (1,0), reference (0,1), end (-1,0) give d = 4, centre (0,0), r = 1,
// and a sweep from 0 to pi.
void ArcToPolyline(float startX, float startY, float referX, float referY, float endX, float endY,
                   PointList& out, int n) {
    if (n < 1) return;
    const double x1 = startX, y1 = startY, x2 = referX, y2 = referY, x3 = endX, y3 = endY;
    const double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    // d is zero for collinear or coincident points, where no circle exists; the negated test also
    // catches NaN, and both cases draw the straight start-to-end segment.
    if (!(std::fabs(d) >= 1e-9)) {
        out.emplace_back(startX, startY);
        out.emplace_back(endX, endY);
        return;
    }
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    const double ux = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    const double uy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    const double r = std::hypot(x1 - ux, y1 - uy);
    const double a0 = std::atan2(y1 - uy, x1 - ux);
    double a1 = std::atan2(y3 - uy, x3 - ux);
    double am = std::atan2(y2 - uy, x2 - ux);
    // atan2 answers within one turn, so a single raise brings each into [a0, a0 + turn).
    if (a1 < a0) a1 += kFullTurn;
    if (am < a0) am += kFullTurn;
    // With reference (0,-1) in the example, am = 3pi/2 lies past a1 = pi, so a1 becomes -pi and
    // the sweep runs clockwise through -pi/2.
    if (am > a1) a1 -= kFullTurn;  // the reference lies the other way round: decreasing angle
    for (int i = 0; i <= n; ++i) {
        const double t = a0 + (a1 - a0) * i / n;
        out.emplace_back(static_cast<float>(ux + r * std::cos(t)), static_cast<float>(uy + r * std::sin(t)));
    }
}

void RenderSymbol(const Document& symbol, const std::string& partId, float rotation, float originX,
                  float originY, bool mirror, Sheet& sheet, Extents& extents, const std::string& name) {
    if (TraceEnabled())
        std::fprintf(stderr, "[TRACE] symbol uuid=%s part=%s rot=%.0f mir=%d origin=(%.1f,%.1f) for '%s'\n",
                     symbol.uuid.c_str(), partId.c_str(), rotation, mirror ? 1 : 0, originX, originY,
                     name.c_str());

    // One point list is reused for every record and cleared per record; the emit lambda reads it
    // by reference, so each branch fills pts before calling emit.
    PointList pts;
    auto emit = [&](Color color, float widthPt) {
        EmitPoints(pts, color, widthPt, rotation, originX, originY, mirror, sheet, extents);
    };
    for (const Record& rec : symbol.records) {
        const minijson::JValue& b = rec.body;
        if (!b.isObject() || !BelongsToPart(b, partId)) continue;
        pts.clear();
        const std::string& type = rec.type;
        if (type == "PIN") {
            const float x = b.get("x").asFloat(0), y = b.get("y").asFloat(0);
            const float length = b.get("length").asFloat(10);
            // The stub starts at the pin's point and runs length units (10 when missing) along its
            // own rotation, still in stream units; placement happens in EmitPoints.
            const float a = EEP2Angle(b, "rotation") * kPi / 180.0f;
            pts.emplace_back(x, y);
            pts.emplace_back(x + length * std::cos(a), y + length * std::sin(a));
            // Pins always draw at one stream unit, whatever strokeWidth the record holds.
            emit(EEP2Pin(), EEP2StrokeWidthPtConst(1));
        } else if (type == "POLY") {
            for (const minijson::JValue& p : b.get("points").items)
                pts.emplace_back(p.get("x").asFloat(0), p.get("y").asFloat(0));
            // A closed polygon repeats its first point, only when there are at least two points to
            // close.
            if (pts.size() >= 2 && b.get("closed").asBool(false)) pts.push_back(pts.front());
            emit(EEP2Symbol(), EEP2StrokeWidthPt(b));
        } else if (type == "RECT") {
            const float x1 = b.get("dotX1").asFloat(0), y1 = b.get("dotY1").asFloat(0);
            const float x2 = b.get("dotX2").asFloat(0), y2 = b.get("dotY2").asFloat(0);
            // Five points trace the outline and return to the start; the two corners may come in
            // any order.
            pts = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
            emit(EEP2Symbol(), EEP2StrokeWidthPt(b));
        } else if (type == "CIRCLE" || type == "ELLIPSE") {
            const bool circle = type == "CIRCLE";
            EllipseToPolyline(b.get("centerX").asFloat(0), b.get("centerY").asFloat(0),
                              b.get(circle ? "radius" : "radiusX").asFloat(0),
                              b.get(circle ? "radius" : "radiusY").asFloat(0), pts, 24);
            emit(EEP2Symbol(), EEP2StrokeWidthPt(b));
        } else if (type == "ARC") {
            ArcToPolyline(b.get("startX").asFloat(0), b.get("startY").asFloat(0), b.get("referX").asFloat(0),
                          b.get("referY").asFloat(0), b.get("endX").asFloat(0), b.get("endY").asFloat(0), pts,
                          16);
            emit(EEP2Symbol(), EEP2StrokeWidthPt(b));
        } else if (type == "TEXT") {
            const std::string value = b.get("value").asString();
            if (value.empty()) continue;
            EmitText(b, value, EEP2Angle(b, "rotation"), EEP2Symbol(), "plain", rotation, originX, originY,
                     mirror, sheet, extents);
        } else if (type == "ATTR") {
            const std::string key = b.get("key").asString();
            // Of the attributes, only pin names and numbers are drawn, and only when valueVisible
            // is set and the value is neither empty nor "~".
            if (key != "Pin Name" && key != "Pin Number") continue;
            if (!b.get("valueVisible").asBool(false)) continue;
            const std::string value = b.get("value").asString();
            if (value.empty() || value == "~") continue;
            // Turned with the pin's own text angle, so numbers along a vertical pin row stay apart.
            EmitText(b, value, EEP2Angle(b, "rotation"), EEP2Pin(), "pin", rotation, originX, originY, mirror,
                     sheet, extents);
        }
    }
}

}  // namespace sch
