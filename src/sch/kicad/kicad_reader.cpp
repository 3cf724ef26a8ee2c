// KiCad ".kicad_sch" reader: placed symbols drawn from the library symbols embedded in the file,
// their reference and value texts, wires and net labels, on one page.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "flog.h"
#include "kit/kit.h"
#include "sch.h"
#include "containers/sexpr.h"

namespace sch {

namespace {

using sexpr::Node;

constexpr Palette kColors{{130, 0, 0, 255}, {130, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 130, 255}, {20, 120, 20, 255}};

constexpr float kDefaultFontMm = 1.27f;
constexpr float kWireWidthPt = 0.4251969f;  // 0.15 mm, whatever the wire's own stroke says

// The sheet being drawn, in schematic millimetres, and what its symbols may still draw: every
// placement draws its whole library symbol again.
struct Drawing {
    Canvas canvas;
    Budget symbols;
};

struct At {
    float x = 0, y = 0, angle = 0;
};

// Where a placed symbol lands and which of its library drawings it shows.
struct Placement {
    float angle = 0, x = 0, y = 0;
    bool mirrorX = false, mirrorY = false;
    Transform place;  // library millimetres, y up, to schematic millimetres, y down
    int unit = 1;       // 0 in a library drawing's name means "common to all units"
    int bodyStyle = 1;  // the placement's "convert"; 0 in a drawing's name means "every style"
};

At ReadAt(const Node* n) {
    if (!n) return {};
    return {n->argf(0, 0), n->argf(1, 0), n->argf(2, 0)};
}

// The id without its "library:" prefix and "_<digits>" suffix.
std::string BaseName(const std::string& id) {
    const size_t colon = id.find(':');
    std::string s = colon == std::string::npos ? id : id.substr(colon + 1);
    size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[s.size() - 1 - digits]))) ++digits;
    if (digits > 0 && digits < s.size() && s[s.size() - 1 - digits] == '_') s.resize(s.size() - 1 - digits);
    return s;
}

}  // namespace

// The library's y grows upwards: a mirror about x or y first, then the flip to the schematic's y
// down, then KiCad's turn (counter-clockwise as seen), then the move.
Transform KicadPlacement(float x, float y, float deg, bool mirrorX, bool mirrorY) {
    return Transform().flipY(mirrorX).mirrorX(mirrorY).flipY().rotate(-deg).translate(x, y);
}

namespace {

// Moves library points onto the schematic and keeps them as one stroke, while the symbols may still
// draw that many points.
void AddStroke(const std::vector<Point>& local, float widthMm, Color color, const Placement& p, Drawing& d) {
    if (local.size() < 2 || !d.symbols.take(local.size() * sizeof(Point))) return;
    d.canvas.stroke(PlacedStroke(p.place, local, kPtPerMm * std::max(0.12f, widthMm), color));
}

Point XY(const Node* n) { return n ? Point{n->argf(0, 0), n->argf(1, 0)} : Point{}; }

float StrokeWidthMm(const Node& item) {
    const Node* stroke = item.child("stroke");
    const Node* width = stroke ? stroke->child("width") : nullptr;
    return width ? width->argf(0, 0.15f) : 0.15f;
}

void DrawBody(const Node& body, const Placement& p, Drawing& d) {
    for (const Node* pl : body.childrenNamed("polyline")) {
        std::vector<Point> pts;
        if (const Node* list = pl->child("pts"))
            for (const Node* xy : list->childrenNamed("xy")) pts.push_back(XY(xy));
        AddStroke(pts, StrokeWidthMm(*pl), kColors.symbol, p, d);
    }
    for (const Node* rect : body.childrenNamed("rectangle")) {
        const Node* start = rect->child("start");
        const Node* end = rect->child("end");
        if (!start || !end) continue;
        AddStroke(RectOutline(XY(start), XY(end)), StrokeWidthMm(*rect), kColors.symbol, p, d);
    }
    for (const Node* circle : body.childrenNamed("circle")) {
        const Node* center = circle->child("center");
        const Node* radius = circle->child("radius");
        if (!center || !radius) continue;
        const Point mid = XY(center);
        const float r = radius->argf(0, 0);
        AddStroke(SampleEllipse(mid.x, mid.y, r, r, 24), StrokeWidthMm(*circle), kColors.symbol, p, d);
    }
    for (const Node* arc : body.childrenNamed("arc")) {
        const Node* start = arc->child("start");
        const Node* mid = arc->child("mid");
        const Node* end = arc->child("end");
        if (!start || !mid || !end) continue;
        AddStroke(SampleArcThrough(XY(start), XY(mid), XY(end), 3, 0.2f, true), StrokeWidthMm(*arc), kColors.symbol, p,
                  d);
    }
    for (const Node* pin : body.childrenNamed("pin")) {
        const At at = ReadAt(pin->child("at"));
        const Node* length = pin->child("length");
        const float len = length ? length->argf(0, 0) : 2.54f;
        AddStroke(PinStub({at.x, at.y}, len, at.angle), 0.15f, kColors.pin, p, d);
    }
}

// A library drawing named "<name>_<unit>_<style>" belongs to that unit and body style; 0 stands
// for all of them. A name without that ending is drawn for every placement.
bool DrawsFor(const std::string& name, const Placement& p) {
    const size_t last = name.rfind('_');
    if (last == std::string::npos || last == 0) return true;
    const size_t prev = name.rfind('_', last - 1);
    if (prev == std::string::npos) return true;
    int unit = 0, style = 0;
    const char* b = name.data();
    const auto u = std::from_chars(b + prev + 1, b + last, unit);
    const auto s = std::from_chars(b + last + 1, b + name.size(), style);
    if (u.ec != std::errc() || u.ptr != b + last || s.ec != std::errc() || s.ptr != b + name.size()) return true;
    return (unit == 0 || unit == p.unit) && (style == 0 || style == p.bodyStyle);
}

void RenderKiSymbol(const Node* symbol, const Placement& p, Drawing& d) {
    if (!symbol) return;
    for (const Node* body : symbol->childrenNamed("symbol"))
        if (DrawsFor(body->arg(0), p)) DrawBody(*body, p, d);
    DrawBody(*symbol, p, d);
}

// "hide" as a bare word or empty list, or "(hide yes)" as newer files write it; "(hide no)" shows.
bool HideIn(const Node& n) {
    if (n.hasFlag("hide")) return true;
    const Node* hide = n.child("hide");
    return hide && hide->arg(0) == "yes";
}

bool IsHidden(const Node& n) {
    const Node* effects = n.child("effects");
    return HideIn(n) || (effects && HideIn(*effects));
}

float FontSizeOf(const Node& n, float def) {
    const Node* effects = n.child("effects");
    const Node* font = effects ? effects->child("font") : nullptr;
    const Node* size = font ? font->child("size") : nullptr;
    return size ? size->argf(0, def) : def;
}

float FinalTextDeg(float angle) { return ReadableDeg(-angle, false); }

// Justification read from effects/justify: -1 left or top, 0 centred (KiCad's default), 1 right or bottom.
struct Justify {
    int h = 0, v = 0;
};

Justify ReadJustify(const Node& n) {
    Justify j;
    const Node* effects = n.child("effects");
    const Node* justify = effects ? effects->child("justify") : nullptr;
    if (!justify) return j;
    for (size_t i = 0; i < justify->args.size(); ++i) {
        const std::string word = justify->arg(i);
        if (word == "left") j.h = -1;
        else if (word == "right") j.h = 1;
        else if (word == "top") j.v = -1;
        else if (word == "bottom") j.v = 1;
    }
    return j;
}

// KiCad's turn of a vector by deg degrees on the schematic (y down): counter-clockwise as seen.
Point TurnKi(Point v, float deg) {
    const float a = deg * kDegToRad;
    return {v.x * std::cos(a) + v.y * std::sin(a), -v.x * std::sin(a) + v.y * std::cos(a)};
}

bool IsHorizontalDeg(float deg) {
    const float d = std::fmod(std::fabs(deg), 180.0f);
    return d < 45.0f || d > 135.0f;
}

// A text's box is justified about its anchor; KiCad draws the text centred in that box, so the
// anchor is not the baseline's start. A field's box turns and mirrors with its symbol about the
// anchor, while the text itself stays horizontal or vertical: a field stored vertical on a symbol
// turned by 90 degrees reads horizontal. A label's box is justified along its readable angle.
void AddText(const Node& n, std::string text, Color color, const char* kind, const Placement* symbol, Canvas& c) {
    const At at = ReadAt(n.child("at"));
    TextItem t;
    t.text = std::move(text);
    t.size = FontSizeOf(n, kDefaultFontMm) * kPtPerMm;
    t.color = color;
    t.kind = kind;
    // The anchor widens the page, and the text's box does when the sheet is finished.
    c.widen({at.x, at.y});
    const float sizeMm = t.size / kPtPerMm;
    const float widthMm = LineWidthEm(t.text) * sizeMm;
    const Justify j = ReadJustify(n);
    const Point boxCentre{-static_cast<float>(j.h) * widthMm / 2, -static_cast<float>(j.v) * sizeMm / 2};
    Point centre;
    if (symbol) {
        const Point turned = TurnKi(boxCentre, at.angle);
        centre = symbol->place.apply(turned.x, -turned.y);  // library y grows upwards
        centre = {at.x + centre.x - symbol->x, at.y + centre.y - symbol->y};
        const bool symbolTurned = !IsHorizontalDeg(symbol->angle);
        t.rotation = IsHorizontalDeg(at.angle) != symbolTurned ? 0.0f : 90.0f;
    } else {
        t.rotation = FinalTextDeg(at.angle);
        const Point turned = TurnKi(boxCentre, t.rotation);
        centre = {at.x + turned.x, at.y + turned.y};
    }
    // The baseline runs along the bottom of the box, as KiCad's does. Millimetres, y down; the drawn
    // angle is counter-clockwise.
    const float a = t.rotation * kDegToRad;
    const float ux = std::cos(a), uy = -std::sin(a);   // along the baseline
    const float vx = -std::sin(a), vy = -std::cos(a);  // towards the top of the glyphs
    const float halfWidth = widthMm / 2, halfHeight = sizeMm / 2;
    t.pos = {centre.x - halfWidth * ux - halfHeight * vx, centre.y - halfWidth * uy - halfHeight * vy};
    c.text(std::move(t));
}

int IntArg(const Node* n, int def) {
    if (!n) return def;
    const std::string s = n->arg(0);
    int v = def;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : def;
}

using LibMap = std::map<std::string, const Node*>;

// "lib_name", when the placement has one, names its library symbol before "lib_id"; exact names
// are tried before base names.
const Node* FindLibSymbol(const Node& placed, const std::string& libId, const LibMap& byId, const LibMap& byBase) {
    std::vector<std::string> keys;
    if (const Node* libName = placed.child("lib_name")) keys.push_back(libName->arg(0));
    keys.push_back(libId);
    for (const std::string& k : keys)
        if (auto it = byId.find(k); it != byId.end()) return it->second;
    for (const std::string& k : keys)
        if (auto it = byBase.find(BaseName(k)); it != byBase.end()) return it->second;
    return nullptr;
}

void PlaceSymbol(const Node& placed, const LibMap& byId, const LibMap& byBase, Drawing& d) {
    const Node* libId = placed.child("lib_id");
    if (!libId) return;
    const At at = ReadAt(placed.child("at"));
    Placement p;
    p.x = at.x;
    p.y = at.y;
    p.angle = at.angle;
    if (const Node* mirror = placed.child("mirror")) {
        p.mirrorX = mirror->arg(0) == "x";
        p.mirrorY = mirror->arg(0) == "y";
    }
    p.place = KicadPlacement(p.x, p.y, p.angle, p.mirrorX, p.mirrorY);
    p.unit = IntArg(placed.child("unit"), 1);
    p.bodyStyle = IntArg(placed.child("convert"), 1);
    RenderKiSymbol(FindLibSymbol(placed, libId->arg(0), byId, byBase), p, d);

    for (const Node* prop : placed.childrenNamed("property")) {
        const std::string key = prop->arg(0);
        std::string text = prop->arg(1);
        if (text.empty() || IsHidden(*prop)) continue;
        if (key == "Reference")
            AddText(*prop, std::move(text), kColors.text, "refdes", &p, d.canvas);
        else if (key == "Value")
            AddText(*prop, std::move(text), kColors.value, "value", &p, d.canvas);
    }
}

void AddWire(const Node& wire, Canvas& c) {
    const Node* pts = wire.child("pts");
    if (!pts) return;
    std::vector<Point> points;
    for (const Node* xy : pts->childrenNamed("xy")) points.push_back(XY(xy));
    if (points.size() >= 2)
        c.stroke(MakeStroke(std::move(points), kWireWidthPt, kColors.net));
    else
        for (const Point& q : points) c.widen(q);  // not drawn, still on the page
}

}  // namespace

bool LoadKicadSch(const std::string& path, SchDoc& doc) {
    const sexpr::ParseResult parsed = sexpr::parse_file(path);
    if (!parsed.ok) return ReportFailure(doc, FLOG_HERE, "KiCad parse failed: %s", parsed.error.c_str());
    const Node& root = parsed.root;
    if (root.name != "kicad_sch")
        return ReportFailure(doc, FLOG_HERE, "not a kicad_sch (root=%s)", std::string(root.name).c_str());

    LibMap byId, byBase;
    if (const Node* libs = root.child("lib_symbols")) {
        for (const Node* sym : libs->childrenNamed("symbol")) {
            const std::string name = sym->arg(0);
            byId[name] = sym;
            byBase[BaseName(name)] = sym;
        }
    }

    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    Drawing d{{}, Budget("symbols", kSymbolBudget, ec ? 0 : static_cast<size_t>(bytes))};
    for (const Node* placed : root.childrenNamed("symbol")) PlaceSymbol(*placed, byId, byBase, d);
    if (d.symbols.spent) flog("%s:%d: KiCad: symbol drawing limit reached, the rest is left out\n", FLOG_HERE);
    Canvas& c = d.canvas;
    for (const Node* wire : root.childrenNamed("wire")) AddWire(*wire, c);
    for (const char* labelKind : {"global_label", "label"}) {
        for (const Node* label : root.childrenNamed(labelKind)) {
            std::string text = label->arg(0);
            if (!text.empty()) AddText(*label, std::move(text), kColors.net, "net", nullptr, c);
        }
    }

    doc.format = "kicad";
    doc.source = path;
    FinishSheet(std::move(c), {5.0f, kPtPerMm, true, 297.0f, 210.0f, "Schematic"}, doc);
    const Sheet& done = doc.sheets.back();
    flog("%s:%d: KiCad load OK: 1 sheet, %zu strokes, %zu texts\n", FLOG_HERE, done.strokes.size(),
         done.texts.size());
    return true;
}

}  // namespace sch
