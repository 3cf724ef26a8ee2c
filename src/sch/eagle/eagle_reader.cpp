// Eagle XML schematic reader: one page per sheet element, drawn in millimetres with y up and mapped
// onto the page at the end of each sheet.
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "file-io.h"
#include "flog.h"
#include "kit/kit.h"
#include "sch.h"

namespace sch {

namespace {

// Beyond a full turn an arc's radius is undefined; curves are kept just short of it.
constexpr float kMaxCurveDeg = 359.9f;

// Filled from an instance's "rot" text by ParsePlacement, which sets only rot and mirror; x and y
// are the instance's sheet position in millimetres, set by the caller.
struct Placement {
    float rot = 0;
    bool mirror = false;
    float x = 0, y = 0;
};

// Where a symbol's ">NAME" or ">VALUE" text stands once the symbol is placed.
struct Placeholder {
    // Stays false until a ">NAME" or ">VALUE" text is met; the other fields are read only when it
    // is true, and a later matching text overwrites an earlier one.
    bool found = false;
    Point pos;
    float deg = 0;
    bool flip = false;
    float size = 1.778f;
};

// What RenderSymbol returns; both halves stay not found for a null or undrawn symbol, so
// EmitPartText falls back to the instance's origin.
struct PlaceholderPos {
    Placeholder name, value;
};

using SymbolTable = std::map<std::string, std::map<std::string, pugi::xml_node>>;
using GateTable = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

// An absent attribute gives an empty string, so callers test emptiness rather than presence.
std::string Attrs(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

// The default when the attribute is absent or its number is not finite; 0 when no number begins it.
float Attrf(pugi::xml_node node, const char* name, float def) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) return def;
    float v = 0;
    switch (ReadLeadingFloat(a.value(), v)) {
        case NumberRead::Finite: return v;
        // A value such as "abc" gives 0 here, not def; width callers then raise it to their floor,
        // e.g. width="abc" becomes 0.15 mm in EmitWire.
        case NumberRead::None: return 0.0f;
        case NumberRead::NonFinite: break;
    }
    return def;
}

// The layer arrives as a float from Attrf; a non-finite or huge value maps to 0 so the int cast
// stays defined, and a fraction is cut, so "91.7" is coloured as layer 91. Any layer not listed
// gets the near-black default.
Color ColorForLayer(float layerNumber) {
    int layer = std::isfinite(layerNumber) && std::fabs(layerNumber) < 1e9f ? static_cast<int>(layerNumber) : 0;
    switch (layer) {
        case 91: return {20, 120, 20, 255};
        case 92: return {120, 80, 20, 255};
        case 93: return {40, 40, 200, 255};
        case 94: return {40, 40, 40, 255};
        case 95: return {0, 0, 0, 255};
        case 96: return {60, 60, 60, 255};
        default: return {30, 30, 30, 255};
    }
}

// Skips the leading letters R, M, S, r and m, then reads the angle: "MR90" and "SR45" give 90 and
// 45. The mirror letter is dropped here; a lower-case 's' stops the skip, and a missing or
// non-finite number gives 0.
float ParseRot(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == 'R' || text[i] == 'M' || text[i] == 'S' || text[i] == 'r' || text[i] == 'm'))
        ++i;
    float v = 0;
    return ReadLeadingFloat(text.c_str() + i, v) == NumberRead::Finite ? v : 0.0f;
}

// Both fields are reset first, so a reused Placement keeps nothing from before. Any M or m among
// the leading letters mirrors: "MR180" gives mirror with 180, "R" alone gives 0.
void ParsePlacement(const std::string& text, Placement& placement) {
    placement.rot = 0;
    placement.mirror = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == 'M' || ch == 'm')
            placement.mirror = true;
        else if (ch != 'R' && ch != 'r' && ch != 'S' && ch != 's')
            break;
    }
    float v = 0;
    if (i < text.size() && ReadLeadingFloat(text.c_str() + i, v) == NumberRead::Finite) placement.rot = v;
}

// True only when an S or s comes before the first digit: "SR90" is true, "R90S" is false because
// '9' is met first.
bool RotHasSpin(const std::string& text) {
    for (char ch : text) {
        if (ch == 'S' || ch == 's') return true;
        if (ch >= '0' && ch <= '9') return false;
    }
    return false;
}

// Eagle's "align" names where the anchor sits on the text, "bottom-left" when absent; only whether it
// is at the top, the middle or the bottom of the lines is used.
VerticalAnchor VerticalAnchorOf(const std::string& align) {
    // rfind at position 0 is a prefix test: "top-left" and "top-right" give Top, "center" and
    // "center-left" give Middle, and "bottom-*", an empty value or anything else gives Bottom.
    if (align.rfind("top", 0) == 0) return VerticalAnchor::Top;
    if (align.rfind("center", 0) == 0) return VerticalAnchor::Middle;
    return VerticalAnchor::Bottom;
}

// A mirrored symbol runs its local angles the other way before the placement's turn is added: rot
// 90 mirrored with local 30 gives 90 - 30 = 60, then normalized.
float CombinedDeg(const Placement& placement, float local) {
    return Normalize360(placement.rot + (placement.mirror ? -local : local));
}

}  // namespace

// Eagle mirrors a symbol left to right, then turns it, then moves it to the instance.
Transform EaglePlacement(float x, float y, float deg, bool mirror) {
    // The order matters: mirroring after the turn would flip a rotated symbol about the wrong
    // axis.
    return Transform().mirrorX(mirror).rotate(deg).translate(x, y);
}

namespace {

// Lengths in millimetres, steps of 2.54: short 2.54, middle 5.08, long 7.62; "point" draws a stub
// of no length.
float PinLengthMM(const std::string& keyword) {
    if (keyword == "point") return 0.0f;
    if (keyword == "middle") return 5.08f;
    if (keyword == "long") return 7.62f;
    return 2.54f;  // "short", absent or unknown
}

// The points of a wire in its own coordinates; addToBox is false for a curved wire whose ends
// coincide (the format's own convention for a degenerate arc).
std::vector<Point> WirePoints(pugi::xml_node wire, bool& addToBox) {
    const float x1 = Attrf(wire, "x1", 0), y1 = Attrf(wire, "y1", 0);
    const float x2 = Attrf(wire, "x2", 0), y2 = Attrf(wire, "y2", 0);
    // The clamp keeps sin(half) in the radius below away from zero, which at a full 360 would give
    // an infinite radius.
    const float curve = std::clamp(Attrf(wire, "curve", 0), -kMaxCurveDeg, kMaxCurveDeg);
    addToBox = true;
    if (std::fabs(curve) < 0.01f) return {{x1, y1}, {x2, y2}};

    const float theta = curve * kDegToRad;
    const float mx = (x1 + x2) * 0.5f, my = (y1 + y2) * 0.5f;
    const float dx = x2 - x1, dy = y2 - y1;
    const float chord = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so a NaN chord also counts as degenerate.
    if (!(chord >= 1e-6f)) {
        addToBox = false;
        return {{x1, y1}, {x2, y2}};
    }
    const float half = std::fabs(theta) * 0.5f;
    // Worked case: (0,0) to (2,0) with curve 90 gives chord 2, half 45°, r = 1 / sin 45° ≈ 1.414
    // and h = 1.
    const float r = (chord * 0.5f) / std::sin(half);
    // Signed distance from the chord's middle to the centre: past half a turn the centre lies on
    // the other side of the chord, so the arc still ends at (x2, y2).
    const float h = r * std::cos(half);
    const float s = theta > 0 ? 1.0f : -1.0f;
    // The centre is offset along the chord's left normal for a positive curve; in the example it
    // lands at (1, 1), a0 is -135°, and sweeping +90° ends at (2, 0).
    const float cx = mx + h * s * (-dy / chord), cy = my + h * s * (dx / chord);
    const float a0 = std::atan2(y1 - cy, x1 - cx);
    // One sample per 6 degrees of sweep, at least 2: a 90° curve gives 15, a 359.9° curve 59.
    return SampleArc(cx, cy, r, a0, theta, std::max(2, static_cast<int>(std::fabs(curve) / 6.0f)));
}

void EmitWire(pugi::xml_node wire, Canvas& c) {
    bool addToBox = true;
    std::vector<Point> points = WirePoints(wire, addToBox);
    // Width is at least 0.15 mm, converted to points; layer 94 is the default colour when none is
    // given.
    Stroke stroke = MakeStroke(std::move(points), std::max(0.15f, Attrf(wire, "width", 0.15f)) * kPtPerMm,
                               ColorForLayer(Attrf(wire, "layer", 94)));
    // A degenerate curved wire is pushed straight onto the sheet's strokes, bypassing
    // Canvas::stroke, so it is still drawn but, as addToBox says, not counted in the box.
    if (addToBox)
        c.stroke(std::move(stroke));
    else
        c.sheet.strokes.push_back(std::move(stroke));
}

// A null symbol returns at once with nothing drawn and both placeholders not found. Otherwise each
// child kind is drawn in turn through the one placement transform.
PlaceholderPos RenderSymbol(pugi::xml_node symbol, const Placement& placement, Canvas& c, bool pinNames) {
    PlaceholderPos ph;
    if (!symbol) return ph;
    const Transform place = EaglePlacement(placement.x, placement.y, placement.rot, placement.mirror);

    for (pugi::xml_node wire : symbol.children("wire")) {
        bool addToBox = true;  // a symbol's degenerate arc still widens the box
        const float widthPt = std::max(0.12f, Attrf(wire, "width", 0.18f)) * kPtPerMm;
        c.stroke(PlacedStroke(place, WirePoints(wire, addToBox), widthPt, ColorForLayer(Attrf(wire, "layer", 94))));
    }
    for (pugi::xml_node rect : symbol.children("rectangle")) {
        const float x1 = Attrf(rect, "x1", 0), y1 = Attrf(rect, "y1", 0);
        const float x2 = Attrf(rect, "x2", 0), y2 = Attrf(rect, "y2", 0);
        c.stroke(PlacedStroke(place, RectOutline({x1, y1}, {x2, y2}), 0.51023626f,
                              ColorForLayer(Attrf(rect, "layer", 94))));
    }
    for (pugi::xml_node poly : symbol.children("polygon")) {
        Fill fill;
        fill.color = ColorForLayer(Attrf(poly, "layer", 94));
        for (pugi::xml_node v : poly.children("vertex")) fill.points.push_back(place.apply(Attrf(v, "x", 0), Attrf(v, "y", 0)));
        // A polygon needs three vertices to fill; with fewer, its points still widen the box.
        if (fill.points.size() > 2)
            c.fill(std::move(fill));
        else
            for (const Point& p : fill.points) c.widen(p);  // too few vertices to draw, still in the box
    }
    for (pugi::xml_node circle : symbol.children("circle")) {
        const float x = Attrf(circle, "x", 0), y = Attrf(circle, "y", 0), r = Attrf(circle, "radius", 0);
        const float widthPt = std::max(0.12f, Attrf(circle, "width", 0.18f)) * kPtPerMm;
        c.stroke(
            PlacedStroke(place, SampleEllipse(x, y, r, r, 24), widthPt, ColorForLayer(Attrf(circle, "layer", 94))));
    }
    // Each pin's own rot turns its stub in symbol coordinates before the placement transform
    // applies.
    for (pugi::xml_node pin : symbol.children("pin")) {
        const float x = Attrf(pin, "x", 0), y = Attrf(pin, "y", 0);
        Placement own;
        ParsePlacement(Attrs(pin, "rot"), own);
        const float len = PinLengthMM(Attrs(pin, "length"));
        c.stroke(PlacedStroke(place, PinStub({x, y}, len, own.rot), 0.4251969f, ColorForLayer(93)));

        const std::string name = Attrs(pin, "name");
        // The pin name sits at the pin's own point, turned by the combined angle and made readable
        // without spin.
        if (pinNames && !name.empty()) {
            TextItem t;
            t.text = name;
            t.pos = place.apply(x, y);
            t.size = 3.6f;
            t.rotation = ReadableDeg(CombinedDeg(placement, own.rot), false);
            t.color = ColorForLayer(93);
            t.kind = "pin";
            c.text(std::move(t));
        }
    }
    // Only ">NAME" and ">VALUE" texts, in any case, are used, and only for their position; other
    // symbol texts are not drawn.
    for (pugi::xml_node text : symbol.children("text")) {
        const std::string content = text.child_value();
        const bool isName = EqualsIgnoringAsciiCase(content, ">NAME");
        if (!isName && !EqualsIgnoringAsciiCase(content, ">VALUE")) continue;
        const std::string rot = Attrs(text, "rot");
        bool flip = false;
        const float deg = ReadableDeg(CombinedDeg(placement, ParseRot(rot)), RotHasSpin(rot), &flip);
        const Point pos = place.apply(Attrf(text, "x", 0), Attrf(text, "y", 0));
        (isName ? ph.name : ph.value) = {true, pos, deg, flip, Attrf(text, "size", 1.778f)};
    }
    return ph;
}

// A bus or net label: the owner's name at the label's position, made readable.
void EmitLabel(pugi::xml_node label, const std::string& name, int layer, const char* kind, Canvas& c) {
    // The label's position is taken as is, in sheet coordinates, with no symbol transform; its
    // layer comes from the caller, not the label.
    const std::string rot = Attrs(label, "rot");
    TextItem t;
    t.text = name;
    t.pos = {Attrf(label, "x", 0), Attrf(label, "y", 0)};
    t.size = 5.04f;
    t.rotation = ReadableDeg(ParseRot(rot), RotHasSpin(rot));
    t.color = ColorForLayer(static_cast<float>(layer));
    t.kind = kind;
    c.text(std::move(t));
}

// Designator or value of an instance, at its symbol's placeholder when it has one.
void EmitPartText(const std::string& text, float size, int layer, const char* kind, const Placeholder& ph,
                  Point fallback, float fallbackDeg, Canvas& c) {
    TextItem t;
    t.text = text;
    t.size = size;
    t.color = ColorForLayer(static_cast<float>(layer));
    t.kind = kind;
    if (ph.found) {
        t.pos = ph.pos;
        t.rotation = ph.deg;
        // The character count is capped at 2^30 so the cast to int32_t cannot overflow on a huge
        // value.
        const int32_t nchars = static_cast<int32_t>(std::min<size_t>(text.size(), 1u << 30));
        AnchorCompensate(t.pos.x, t.pos.y, ph.deg, ph.flip, nchars, ph.size);
    } else {
        t.pos = fallback;
        t.rotation = fallbackDeg;
    }
    c.text(std::move(t));
}

// Part maps are keyed by part name; librarySymbols maps library to symbol name to node, and
// libraryGates maps library to deviceset to gate to symbol name. A repeated name keeps its last
// entry.
struct Tables {
    std::map<std::string, std::string> partValue, partLibrary, partDeviceset;
    SymbolTable librarySymbols;
    GateTable libraryGates;
};

Tables ReadTables(pugi::xml_node schematic) {
    Tables t;
    // Parts without a name are skipped; symbols and gates with empty names are still stored under
    // "".
    for (pugi::xml_node part : schematic.child("parts").children("part")) {
        const std::string name = Attrs(part, "name");
        if (name.empty()) continue;
        t.partValue[name] = Attrs(part, "value");
        t.partLibrary[name] = Attrs(part, "library");
        t.partDeviceset[name] = Attrs(part, "deviceset");
    }
    for (pugi::xml_node lib : schematic.child("libraries").children("library")) {
        const std::string libName = Attrs(lib, "name");
        for (pugi::xml_node sym : lib.child("symbols").children("symbol"))
            t.librarySymbols[libName][Attrs(sym, "name")] = sym;
        for (pugi::xml_node ds : lib.child("devicesets").children("deviceset")) {
            auto& gates = t.libraryGates[libName][Attrs(ds, "name")];
            for (pugi::xml_node gate : ds.child("gates").children("gate")) gates[Attrs(gate, "name")] = Attrs(gate, "symbol");
        }
    }
    return t;
}

// A pointer into the map, valid while the map lives, or null when the key is absent.
template <typename Map>
const typename Map::mapped_type* Find(const Map& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Follows part to library and deviceset, then gate to symbol name, then symbol node; any missing
// link gives a null node, and the instance then shows only its texts at its origin.
pugi::xml_node LookupSymbol(const Tables& t, const std::string& part, const std::string& gate) {
    const std::string* lib = Find(t.partLibrary, part);
    const std::string* ds = Find(t.partDeviceset, part);
    if (!lib || !ds) return {};
    const auto* devicesets = Find(t.libraryGates, *lib);
    const auto* gates = devicesets ? Find(*devicesets, *ds) : nullptr;
    const std::string* symName = gates ? Find(*gates, gate) : nullptr;
    const auto* symbols = Find(t.librarySymbols, *lib);
    const pugi::xml_node* sym = symName && symbols ? Find(*symbols, *symName) : nullptr;
    return sym ? *sym : pugi::xml_node();
}

// Points and texts a symbol draws at most when placed once; a curved wire samples up to 60 points.
size_t SymbolCost(pugi::xml_node symbol) {
    // The figures follow what RenderSymbol can emit per child; texts are not counted.
    size_t cost = 0;
    for (pugi::xml_node child : symbol.children()) {
        const std::string_view name = child.name();
        if (name == "wire") cost += 60;
        else if (name == "rectangle") cost += 5;
        else if (name == "circle") cost += 25;
        else if (name == "pin") cost += 3;
        else if (name == "polygon")
            for (pugi::xml_node v = child.child("vertex"); v; v = v.next_sibling("vertex")) ++cost;
    }
    return cost;
}

// What the symbols of the load may still draw, and each symbol's cost in points.
struct SymbolDrawing {
    // Sized from the file's length; each drawing of a symbol is paid in bytes of Point.
    Budget budget;
    // Cost per symbol node, computed once however often the symbol is placed.
    std::map<pugi::xml_node, size_t> cost;

    // Whether the symbol may be drawn once more; a null symbol draws nothing and costs nothing.
    bool take(pugi::xml_node symbol) {
        if (!symbol) return true;
        // try_emplace inserts 0 only on first sight, so SymbolCost runs once per node.
        auto [it, fresh] = cost.try_emplace(symbol, 0);
        if (fresh) it->second = SymbolCost(symbol);
        return budget.take(it->second * sizeof(Point));
    }
};

// Each sheet draws into a fresh Canvas in this order: plain wires, plain texts, instances, busses,
// nets; FinishSheet then adds the page to doc.
void DrawSheet(pugi::xml_node sheetNode, const Tables& tables, SymbolDrawing& symbols, SchDoc& doc) {
    Canvas c;
    pugi::xml_node plain = sheetNode.child("plain");
    for (pugi::xml_node wire : plain.children("wire")) EmitWire(wire, c);
    for (pugi::xml_node text : plain.children("text")) {
        const std::string content = text.child_value();
        if (content.empty()) continue;
        const std::string rot = Attrs(text, "rot");
        const float sizeMm = Attrf(text, "size", 1.778f);
        TextItem t;
        t.text = content;
        // Plain text sizes are in millimetres in the file and converted to points here.
        t.size = sizeMm * kPtPerMm;
        t.rotation = ReadableDeg(ParseRot(rot), RotHasSpin(rot));
        t.pos = FirstBaseline({Attrf(text, "x", 0), Attrf(text, "y", 0)}, content, sizeMm, t.rotation,
                              VerticalAnchorOf(Attrs(text, "align")));
        t.color = ColorForLayer(Attrf(text, "layer", 95));
        t.kind = "plain";
        c.text(std::move(t));
    }

    for (pugi::xml_node inst : sheetNode.child("instances").children("instance")) {
        const std::string part = Attrs(inst, "part");
        if (part.empty()) continue;
        Placement pl;
        ParsePlacement(Attrs(inst, "rot"), pl);
        pl.x = Attrf(inst, "x", 0);
        pl.y = Attrf(inst, "y", 0);
        // The origin widens the box even when the symbol is missing or over budget.
        c.widen({pl.x, pl.y});
        pugi::xml_node symbol = LookupSymbol(tables, part, Attrs(inst, "gate"));
        // Over budget, the symbol becomes null: nothing of it is drawn and its texts fall back to
        // the origin.
        if (!symbols.take(symbol)) symbol = pugi::xml_node();
        const PlaceholderPos ph = RenderSymbol(symbol, pl, c, true);
        EmitPartText(part, 5.04f, 95, "refdes", ph.name, {pl.x, pl.y}, pl.rot, c);
        const std::string* value = Find(tables.partValue, part);
        if (value && !value->empty())
            EmitPartText(*value, 4.32f, 96, "value", ph.value, {pl.x, pl.y - 2.0f}, pl.rot, c);
    }

    for (pugi::xml_node bus : sheetNode.child("busses").children("bus")) {
        const std::string name = Attrs(bus, "name");
        for (pugi::xml_node seg : bus.children("segment")) {
            for (pugi::xml_node wire : seg.children("wire")) EmitWire(wire, c);
            // Unnamed busses still draw their wires but get no labels; nets do the same below.
            if (name.empty()) continue;
            for (pugi::xml_node label : seg.children("label")) EmitLabel(label, name, 92, "bus", c);
        }
    }

    for (pugi::xml_node net : sheetNode.child("nets").children("net")) {
        const std::string name = Attrs(net, "name");
        for (pugi::xml_node seg : net.children("segment")) {
            for (pugi::xml_node wire : seg.children("wire")) EmitWire(wire, c);
            if (!name.empty())
                for (pugi::xml_node label : seg.children("label")) EmitLabel(label, name, 91, "net", c);
            for (pugi::xml_node junction : seg.children("junction")) {
                const float x = Attrf(junction, "x", 0), y = Attrf(junction, "y", 0);
                Fill fill;
                fill.color = ColorForLayer(91);
                fill.points = SampleEllipse(x, y, 0.4f, 0.4f, 8);
                fill.points.pop_back();  // the fill closes itself
                // Only the centre widens the box; the fill itself passes false as its second
                // argument.
                c.widen({x, y});         // the centre, not the outline
                c.fill(std::move(fill), false);
            }
        }
    }

    FinishSheet(std::move(c), PageMapping{5.0f, kPtPerMm, false, 200.0f, 150.0f, "Sheet"}, doc);
}

}  // namespace

bool LoadEagleSch(const std::string& path, SchDoc& doc) {
    // Read through the shared reader, not pugixml's own: opening a FIFO named like a schematic
    // would block for good, and a device would never end. The text outlives the document parsed in it.
    std::string text;
    pugi::xml_document xml;
    pugi::xml_parse_result res;
    // The buffer is parsed in place, so text must outlive xml; both live to the end of this
    // function.
    if (ReadRegularFile(path.c_str(), text) == 0)
        res = xml.load_buffer_inplace(text.data(), text.size());
    else
        res.status = pugi::status_file_not_found;
    if (!res)
        return ReportFailure(doc, FLOG_HERE, "Eagle XML parse failed: %s (offset %ld)", res.description(),
                             static_cast<long>(res.offset));
    pugi::xml_node schematic = xml.child("eagle").child("drawing").child("schematic");
    if (!schematic) return ReportFailure(doc, FLOG_HERE, "not an Eagle schematic (no eagle/drawing/schematic)");
    doc.format = "eagle";
    doc.source = path;

    const Tables tables = ReadTables(schematic);
    // The symbol budget is sized by the file's text length and shared by every sheet.
    SymbolDrawing symbols{Budget("symbols", kSymbolBudget, text.size()), {}};
    for (pugi::xml_node sheetNode : schematic.child("sheets").children("sheet"))
        DrawSheet(sheetNode, tables, symbols, doc);
    // Running out of the budget only logs; the load still succeeds with the symbols drawn so far.
    if (symbols.budget.spent) flog("%s:%d: Eagle: symbol drawing limit reached, some symbols left out\n", FLOG_HERE);

    // A schematic whose sheets element is absent or empty fails here even though format and source
    // were already set.
    if (doc.sheets.empty()) return ReportFailure(doc, FLOG_HERE, "Eagle schematic had no sheets");
    flog("%s:%d: Eagle load OK: %zu sheet(s)\n", FLOG_HERE, doc.sheets.size());
    return true;
}

}  // namespace sch
