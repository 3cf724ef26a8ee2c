// EasyEDA Pro sheet reader: one line-oriented sheet with its project's symbols to one page, and
// the text folding and trace switch the EasyEDA readers share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "flog.h"
#include "kit/kit.h"
#include "containers/minijson.h"
#include "sch.h"

namespace sch {

namespace {

using minijson::JValue;
using Records = std::vector<JValue>;

constexpr const Palette& kColors = kEasyEdaProPalette;

constexpr float kTextSize = 4.2519684f;
constexpr float kNetLabelSize = 3.4015751f;
constexpr float kPinTextSize = 2.5511811f;
constexpr float kWireWidth = 0.42519688f;

constexpr float kMmPerUnit = 0.254f;

// What the records kept of one sheet and its symbols may hold, at what their parsed values hold:
// 128 MiB. Real sheets and symbols hold 25 to 30 bytes per byte of text, a few MiB for a large sheet.
constexpr BudgetRule kRecordBudget{size_t{128} << 20, 0, size_t{128} << 20};

float EEPtoMM(float v) { return kMmPerUnit * v; }

// Kind of a record: element 0 of a non-empty array, else empty.
std::string KindOf(const JValue& rec) { return rec.isArray() && rec.size() > 0 ? rec.at(0).asString() : std::string(); }

// The kinds of sheet and symbol records the reader draws from.
bool IsUsedKind(const std::string& kind) {
    static const char* const kUsed[] = {"COMPONENT", "ATTR", "WIRE", "TEXT", "POLY", "RECT", "CIRCLE", "PIN"};
    return std::any_of(std::begin(kUsed), std::end(kUsed), [&](const char* used) { return kind == used; });
}

bool OpensArray(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return first != std::string_view::npos && line[first] == '[';
}

// The records among the lines, in file order, each paid from budget at what it holds; every other line is parsed and
// dropped as it is read (once a line has parsed, only lines that open an array are parsed at all).
// anyParsed tells whether any line parsed as JSON. The budget stops the read at a line: cutAt is
// where the line it ran out at begins (0 when it was spent before), or the text's size.
Records ParseLines(const std::string& text, Budget& budget, bool& anyParsed, size_t& cutAt) {
    Records out;
    cutAt = budget.spent ? 0 : text.size();
    std::string_view rest = text, line;
    while (!budget.spent && NextLine(rest, line)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || (anyParsed && !OpensArray(line))) continue;
        minijson::ParseResult r = minijson::parse(line);
        if (!r.ok) continue;
        anyParsed = true;
        if (!IsUsedKind(KindOf(r.value))) continue;
        if (!budget.take(minijson::heldBytes(r.value))) {
            cutAt = static_cast<size_t>(line.data() - text.data());
            break;
        }
        out.push_back(std::move(r.value));
    }
    return out;
}

// The number of lines of text, and how many of them begin at or after byte from.
std::pair<size_t, size_t> LinesFrom(std::string_view text, size_t from) {
    size_t all = 0, after = 0;
    std::string_view rest = text, line;
    while (NextLine(rest, line)) {
        ++all;
        if (static_cast<size_t>(line.data() - text.data()) >= from) ++after;
    }
    return {all, after};
}

float Num(const JValue& rec, size_t i) { return rec.at(i).asFloat(0.0f); }
std::string Str(const JValue& rec, size_t i) { return rec.at(i).asString(); }

}  // namespace

// Symbol-local millimetres to sheet millimetres: turn about the origin, then mirror, then shift.
Transform EasyEdaProPlacement(float x, float y, float deg, bool mirror) {
    return Transform().rotate(deg).mirrorX(mirror).translate(x, y);
}

namespace {

void SymbolStroke(const std::vector<Point>& local, Color color, float widthMm, const Transform& place, Canvas& c) {
    if (local.size() < 2) return;
    c.stroke(PlacedStroke(place, local, kPtPerMm * std::max(0.12f, widthMm), color, kMmPerUnit));
}

void RenderEsym(const Records& records, float rotation, float ox, float oy, bool mirror, Canvas& c, bool pinTexts,
                const std::string& label) {
    const bool trace = TraceEnabled();
    if (trace)
        std::fprintf(stderr, "[TRACE] symbol '%s' rot=%.0f mirror=%d origin=(%.1f,%.1f)\n", label.c_str(), rotation,
                     mirror ? 1 : 0, ox, oy);
    const Transform at = EasyEdaProPlacement(ox, oy, rotation, mirror);
    int poly = 0, rect = 0, circ = 0, pin = 0, dropped = 0;
    for (const JValue& rec : records) {
        const std::string kind = KindOf(rec);
        if (kind == "POLY") {
            const JValue& list = rec.at(2);
            std::vector<Point> pts;
            pts.reserve(list.size() / 2);
            for (size_t i = 0; i + 1 < list.size(); i += 2) pts.push_back({list.at(i).asFloat(0), list.at(i + 1).asFloat(0)});
            if (trace) std::fprintf(stderr, "  POLY %zu pts -> %s\n", pts.size(), pts.size() >= 2 ? "stroke" : "DROPPED(<2)");
            SymbolStroke(pts, kColors.symbol, 0.15f, at, c);
            ++poly;
        } else if (kind == "RECT") {
            const float x1 = Num(rec, 2), y1 = Num(rec, 3), x2 = Num(rec, 4), y2 = Num(rec, 5);
            if (trace) std::fprintf(stderr, "  RECT (%.0f,%.0f)-(%.0f,%.0f)\n", x1, y1, x2, y2);
            SymbolStroke(RectOutline({x1, y1}, {x2, y2}), kColors.symbol, 0.15f, at, c);
            ++rect;
        } else if (kind == "CIRCLE") {
            const float cx = Num(rec, 2), cy = Num(rec, 3), r = Num(rec, 4);
            SymbolStroke(SampleEllipse(cx, cy, r, r, 24), kColors.symbol, 0.15f, at, c);
            ++circ;
        } else if (kind == "PIN") {
            const float x = Num(rec, 4), y = Num(rec, 5), len = Num(rec, 6), angle = Num(rec, 7);
            const std::vector<Point> stub = PinStub({x, y}, len, angle);
            const Point far = stub[1];
            if (trace)
                std::fprintf(stderr, "  PIN id=%s raw(x=%.0f y=%.0f len=%.0f rot=%.0f) stub local(%.0f,%.0f)->(%.0f,%.0f) %s\n",
                             Str(rec, 1).c_str(), x, y, len, angle, x, y, far.x, far.y,
                             len == 0 ? "** ZERO-LEN, DROPPED **" : "stroke");
            ++pin;
            if (len == 0)
                ++dropped;
            else
                SymbolStroke(stub, kColors.pin, 0.12f, at, c);
        } else if (kind == "ATTR" && pinTexts) {
            const std::string key = Str(rec, 3), value = Str(rec, 4);
            if (key != "NAME" && key != "NUMBER") continue;
            if (value.empty() || value == "~") continue;
            const JValue& visible = rec.at(6);
            if (visible.kind == JValue::Bool && !visible.boolean) continue;
            c.text(FlattenText(value), at.apply(EEPtoMM(Num(rec, 7)), EEPtoMM(Num(rec, 8))), kPinTextSize, 0,
                   kColors.pin, "pin");
        }
    }
    if (trace)
        std::fprintf(stderr, "  [%s] totals: %d poly, %d rect, %d circ, %d pin (%d dropped)\n", label.c_str(), poly,
                     rect, circ, pin, dropped);
}

// Points and texts a symbol can produce when drawn once.
size_t SymbolCost(const Records& records) {
    size_t cost = 0;
    for (const JValue& rec : records) {
        const std::string kind = KindOf(rec);
        if (kind == "POLY") cost += rec.at(2).size() / 2;
        else if (kind == "RECT") cost += 5;
        else if (kind == "CIRCLE") cost += 25;
        else if (kind == "PIN") cost += 2;
        else if (kind == "ATTR") cost += 1;
    }
    return cost;
}

// A project's symbols, parsed on first use, with what drawing each costs, and what the budgets left
// out of them.
struct SymbolCache {
    std::map<std::string, std::pair<Records, size_t>> parsed;
    Budget drawing;
    size_t cut = 0;                       // symbols the record budget ran out before or in
    size_t placements = 0, notDrawn = 0;  // placed symbols, and those the drawing budget left out
};

using AttrTable = std::map<std::string, const JValue*>;

const JValue* FindAttr(const AttrTable& attrs, const std::string& key) {
    auto it = attrs.find(key);
    return it == attrs.end() ? nullptr : it->second;
}

std::string AttrValue(const AttrTable& attrs, const std::string& key) {
    const JValue* rec = FindAttr(attrs, key);
    return rec ? Str(*rec, 4) : std::string();
}

// A component's attribute at its own position, or at the component's origin where it has none.
void AttributeText(const JValue& rec, const AttrTable& attrs, const DeviceAttributes& devices, Color color,
                   const char* kind, float ox, float oy, Canvas& c) {
    const auto device = devices.find(AttrValue(attrs, "Device"));
    const std::string value = ShownAttributeText(
        Str(rec, 4), [&](const std::string& key) { return AttrValue(attrs, key); },
        [&](const std::string& key) {
            if (device == devices.end()) return std::string();
            const auto it = device->second.find(key);
            return it == device->second.end() ? std::string() : it->second;
        });
    if (value.empty()) return;
    const float x = rec.at(7).asFloat(NAN), y = rec.at(8).asFloat(NAN);
    c.text(FlattenText(value), {std::isnan(x) ? ox : EEPtoMM(x), std::isnan(y) ? oy : EEPtoMM(y)}, kTextSize, 0,
           color, kind);
}

// The key of a value "={Key}", or empty when the value is no such reference.
std::string ReferencedKey(const std::string& value) {
    if (value.size() < 4 || !value.starts_with("={") || value.back() != '}') return {};
    return value.substr(2, value.size() - 3);
}

bool IsNetLabel(const std::string& parent, const std::string& key) {
    return key == "NET" || (parent.empty() && (key == "Global Net Name" || key == "Net Name" || key == "netLabel"));
}

}  // namespace

bool LoadEasyEdaProCore(const std::string& text, const std::map<std::string, std::string>& symbols,
                        const std::map<std::string, std::string>& deviceMap, SchDoc& doc,
                        const DeviceAttributes& deviceAttributes) {
    size_t inputBytes = text.size();
    for (const auto& [uuid, symbol] : symbols) inputBytes += symbol.size();
    Budget budget("records", kRecordBudget, inputBytes);
    bool anyParsed = false;
    size_t sheetCut = 0;
    const Records records = ParseLines(text, budget, anyParsed, sheetCut);
    if (!anyParsed) return ReportFailure(doc, FLOG_HERE, "EasyEDA Pro: empty/unparseable schematic");

    std::vector<const JValue*> components;
    std::map<std::string, AttrTable> attrTable;
    for (const JValue& rec : records) {
        const std::string kind = KindOf(rec);
        if (kind == "COMPONENT") {
            components.push_back(&rec);
        } else if (kind == "ATTR") {
            const std::string parent = Str(rec, 2), key = Str(rec, 3);
            if (!parent.empty() && !key.empty()) attrTable[parent][key] = &rec;
        }
    }

    Canvas c;
    SymbolCache symbolCache{{}, Budget("symbols", kSymbolBudget, inputBytes)};
    const AttrTable noAttrs;
    for (const JValue* comp : components) {
        const std::string id = Str(*comp, 1);
        const float rotation = Num(*comp, 5);
        const bool mirror = comp->at(6).asInt(0) != 0;
        const float ox = EEPtoMM(Num(*comp, 3)), oy = EEPtoMM(Num(*comp, 4));
        c.widen({ox, oy});
        auto found = attrTable.find(id);
        const AttrTable& attrs = found == attrTable.end() ? noAttrs : found->second;

        std::string uuid = AttrValue(attrs, "Symbol");
        if (uuid.empty()) {
            auto dev = deviceMap.find(AttrValue(attrs, "Device"));
            if (dev != deviceMap.end()) uuid = dev->second;
        }
        if (!uuid.empty()) {
            const std::pair<Records, size_t>* sym = nullptr;
            auto cached = symbolCache.parsed.find(uuid);
            if (cached != symbolCache.parsed.end()) {
                sym = &cached->second;
            } else if (auto src = symbols.find(uuid); src != symbols.end()) {
                bool symbolParsed = false;
                size_t symbolCut = 0;
                Records parsed = ParseLines(src->second, budget, symbolParsed, symbolCut);
                // A symbol the record budget ran out in is left out whole: a part of it would show a
                // body without its pins, or pins without their body.
                if (budget.spent) {
                    parsed.clear();
                    ++symbolCache.cut;
                }
                const size_t cost = SymbolCost(parsed);
                sym = &symbolCache.parsed.emplace(uuid, std::make_pair(std::move(parsed), cost)).first->second;
            }
            if (sym) {
                ++symbolCache.placements;
                if (symbolCache.drawing.take(sym->second * sizeof(Point)))
                    RenderEsym(sym->first, rotation, ox, oy, mirror, c, true, AttrValue(attrs, "Designator"));
                else
                    ++symbolCache.notDrawn;
            }
        }

        const JValue* net = FindAttr(attrs, "Global Net Name");
        auto draw = [&](const JValue& rec, Color color, const char* kind) {
            AttributeText(rec, attrs, deviceAttributes, color, kind, ox, oy, c);
        };
        if (net && !Str(*net, 4).empty()) {
            draw(*net, kColors.net, "net");
        } else {
            if (const JValue* des = FindAttr(attrs, "Designator")) draw(*des, kColors.text, "refdes");
            if (const JValue* name = FindAttr(attrs, "Name")) draw(*name, kColors.value, "value");
        }
    }

    for (const JValue& rec : records) {
        const std::string kind = KindOf(rec);
        if (kind == "WIRE") {
            const JValue& segments = rec.at(2);
            for (size_t i = 0; i < segments.size(); ++i) {
                const JValue& seg = segments.at(i);
                if (seg.size() <= 3) continue;
                const Point from{EEPtoMM(Num(seg, 0)), EEPtoMM(Num(seg, 1))};
                const Point to{EEPtoMM(Num(seg, 2)), EEPtoMM(Num(seg, 3))};
                c.stroke(MakeStroke({from, to}, kWireWidth, kColors.net));
            }
        } else if (kind == "TEXT") {
            const std::string value = Str(rec, 5);
            if (value.empty()) continue;
            c.text(FlattenText(value), {EEPtoMM(Num(rec, 2)), EEPtoMM(Num(rec, 3))}, kTextSize, 0, kColors.text,
                   "plain");
        } else if (kind == "ATTR" && IsNetLabel(Str(rec, 2), Str(rec, 3))) {
            const std::string value = Str(rec, 4);
            if (value.empty()) continue;
            c.text(FlattenText(value), {EEPtoMM(Num(rec, 7)), EEPtoMM(Num(rec, 8))}, kNetLabelSize, Num(rec, 9),
                   kColors.net, "net");
        }
    }

    if (symbolCache.drawing.spent)
        flog("%s:%d: EasyEDA Pro: symbol drawing limit reached (%zu MiB): %zu of %zu placed symbols are left out\n",
             FLOG_HERE, symbolCache.drawing.size >> 20, symbolCache.notDrawn, symbolCache.placements);
    if (budget.spent) {
        const auto [lines, linesLeftOut] = LinesFrom(text, sheetCut);
        flog("%s:%d: EasyEDA Pro: record limit reached (%zu MiB): %zu of the sheet's %zu lines and %zu of its %zu "
             "symbols are left out\n",
             FLOG_HERE, budget.size >> 20, linesLeftOut, lines, symbolCache.cut, symbolCache.parsed.size());
    }
    FinishSheet(std::move(c), PageMapping{5.0f, kPtPerMm, false, 297.0f, 210.0f, "Schematic", true}, doc);
    doc.format = "easyeda_pro";
    flog("%s:%d: EasyEDA Pro load OK: %zu strokes, %zu texts\n", FLOG_HERE, doc.sheets.back().strokes.size(),
         doc.sheets.back().texts.size());
    return true;
}

std::string FlattenText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool lastSpace = false;
    for (char ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t') {
            if (!lastSpace) out += ' ';
            lastSpace = true;
        } else {
            out += ch;
            lastSpace = ch == ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string ShownAttributeText(const std::string& value,
                               const std::function<std::string(const std::string& key)>& componentText,
                               const std::function<std::string(const std::string& key)>& deviceText) {
    const std::string key = ReferencedKey(value);
    if (key.empty()) return value;
    for (const auto* lookup : {&componentText, &deviceText}) {
        std::string text = (*lookup)(key);
        if (!text.empty() && ReferencedKey(text).empty()) return text;
    }
    return {};
}

bool TraceEnabled() {
    // Looked up once: a later change of the environment is not seen.
    static const bool enabled = std::getenv("KVD_SCH_TRACE") != nullptr;
    return enabled;
}

}  // namespace sch
