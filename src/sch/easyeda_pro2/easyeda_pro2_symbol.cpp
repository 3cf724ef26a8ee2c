// EasyEDA Pro 2 symbols: unit and size rules, the curve samplers, and the drawing of one part of a
// SYMBOL document at a component's place, in page millimetres with y up.
#include <cmath>
#include <cstdio>

#include "easyeda_pro2/easyeda_pro2.h"

namespace sch {

namespace {

// Places the points (stream units) on the page as one stroke; fewer than two points draw nothing.
// Huge numbers can sample into infinities; the canvas leaves such a stroke out whole.
void EmitPoints(const std::vector<Point>& pts, Color color, float widthPt, const Transform& place, Canvas& c) {
    if (pts.size() < 2) return;
    c.stroke(PlacedStroke(place, pts, widthPt, color, EEP2_MM_PER_UNIT));
}

void EmitText(const minijson::JValue& body, const std::string& value, float rotationDeg, Color color,
              const char* kind, const Transform& place, Canvas& c) {
    c.text(FlattenText(value), place.apply(EEP2toMM(body.get("x").asFloat(0)), EEP2toMM(body.get("y").asFloat(0))),
           EEP2TextHeightPt(body), rotationDeg, color, kind);
}

// A record belongs to the component's part when either side names no part or both name the same.
bool BelongsToPart(const minijson::JValue& body, const std::string& partId) {
    if (partId.empty()) return true;
    const std::string own = body.get("partId").asString();
    return own.empty() || own == partId;
}

}  // namespace

float EEP2Angle(const minijson::JValue& body, const char* key) {
    // asFloat already answers 0 for anything not finite; the remainder keeps huge angles exact.
    return std::fmod(body.get(key).asFloat(0), 360.0f);
}

float EEP2StrokeWidthPtConst(float w) {
    const float pt = EEP2toMM(w) * kPtPerMm;
    return pt > EEP2_MIN_STROKE_PT ? pt : EEP2_MIN_STROKE_PT;
}

float EEP2StrokeWidthPt(const minijson::JValue& body) {
    float w = body.get("strokeWidth").asFloat(0);
    if (!(w > 0)) w = 1;
    return EEP2StrokeWidthPtConst(w);
}

float EEP2TextHeightPt(const minijson::JValue& body) {
    float f = body.get("fontSize").asFloat(0);
    if (!(f > 0)) f = 6.75f;
    return EEP2toMM(f) * kPtPerMm;
}

// Symbol millimetres (stream y direction) to page millimetres: negate y, mirror x, rotate
// counter-clockwise, move to the origin.
Transform EasyEdaPro2Placement(float x, float y, float deg, bool mirror) {
    return Transform().flipY().mirrorX(mirror).rotate(deg).translate(x, y);
}

void RenderSymbol(const Document& symbol, const std::string& partId, float rotation, float originX,
                  float originY, bool mirror, Canvas& canvas, const std::string& name) {
    if (TraceEnabled())
        std::fprintf(stderr, "[TRACE] symbol uuid=%s part=%s rot=%.0f mir=%d origin=(%.1f,%.1f) for '%s'\n",
                     symbol.uuid.c_str(), partId.c_str(), rotation, mirror ? 1 : 0, originX, originY,
                     name.c_str());

    const Transform place = EasyEdaPro2Placement(originX, originY, rotation, mirror);
    std::vector<Point> pts;
    auto emit = [&](Color color, float widthPt) { EmitPoints(pts, color, widthPt, place, canvas); };
    for (const Record& rec : symbol.records) {
        const minijson::JValue& b = rec.body;
        if (!b.isObject() || !BelongsToPart(b, partId)) continue;
        pts.clear();
        const std::string& type = rec.type;
        if (type == "PIN") {
            const float x = b.get("x").asFloat(0), y = b.get("y").asFloat(0);
            pts = PinStub({x, y}, b.get("length").asFloat(10), EEP2Angle(b, "rotation"));
            emit(kEEP2Colors.pin, EEP2StrokeWidthPtConst(1));
        } else if (type == "POLY") {
            for (const minijson::JValue& p : b.get("points").items)
                pts.push_back({p.get("x").asFloat(0), p.get("y").asFloat(0)});
            if (pts.size() >= 2 && b.get("closed").asBool(false)) pts.push_back(pts.front());
            emit(kEEP2Colors.symbol, EEP2StrokeWidthPt(b));
        } else if (type == "RECT") {
            const float x1 = b.get("dotX1").asFloat(0), y1 = b.get("dotY1").asFloat(0);
            const float x2 = b.get("dotX2").asFloat(0), y2 = b.get("dotY2").asFloat(0);
            pts = RectOutline({x1, y1}, {x2, y2});
            emit(kEEP2Colors.symbol, EEP2StrokeWidthPt(b));
        } else if (type == "CIRCLE" || type == "ELLIPSE") {
            const bool circle = type == "CIRCLE";
            pts = SampleEllipse(b.get("centerX").asFloat(0), b.get("centerY").asFloat(0),
                                std::fabs(b.get(circle ? "radius" : "radiusX").asFloat(0)),
                                std::fabs(b.get(circle ? "radius" : "radiusY").asFloat(0)), 24);
            emit(kEEP2Colors.symbol, EEP2StrokeWidthPt(b));
        } else if (type == "ARC") {
            pts = SampleArcThrough({b.get("startX").asFloat(0), b.get("startY").asFloat(0)},
                                   {b.get("referX").asFloat(0), b.get("referY").asFloat(0)},
                                   {b.get("endX").asFloat(0), b.get("endY").asFloat(0)}, 16);
            emit(kEEP2Colors.symbol, EEP2StrokeWidthPt(b));
        } else if (type == "TEXT") {
            const std::string value = b.get("value").asString();
            if (value.empty()) continue;
            EmitText(b, value, EEP2Angle(b, "rotation"), kEEP2Colors.symbol, "plain", place, canvas);
        } else if (type == "ATTR") {
            const std::string key = b.get("key").asString();
            if (key != "Pin Name" && key != "Pin Number") continue;
            if (!b.get("valueVisible").asBool(false)) continue;
            const std::string value = b.get("value").asString();
            if (value.empty() || value == "~") continue;
            // Turned with the pin's own text angle, so numbers along a vertical pin row stay apart.
            EmitText(b, value, EEP2Angle(b, "rotation"), kEEP2Colors.pin, "pin", place, canvas);
        }
    }
}

}  // namespace sch
