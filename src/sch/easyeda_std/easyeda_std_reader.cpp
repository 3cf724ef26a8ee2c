// EasyEDA standard reader: a ".json" schematic whose sheet is an array of "~"-separated shape
// strings. Gathers in the format's own unit (10 mil, y down) and maps onto the page at the end.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "flog.h"
#include "containers/jsondoc.h"
#include "kit/kit.h"
#include "sch.h"

namespace sch {

namespace {

constexpr float kMmPerUnit = 0.254f;
constexpr float kTextUnits = 7.0f;  // every text of this reader: 5.04 points

const PageMapping kMapping{20.0f, 0.72f, true, 1000.0f, 800.0f, "Schematic"};

Color EEColor(uint8_t r, uint8_t g, uint8_t b) {
    Color c;
    c.r = r;
    c.g = g;
    c.b = b;
    return c;
}
Color EESym() { return EEColor(141, 35, 35); }
Color EEText() { return EEColor(0, 0, 128); }
Color EEWire() { return EEColor(0, 136, 0); }
Color EENet() { return EEColor(0, 0, 128); }
Color EEJunc() { return EEColor(204, 0, 0); }

using Fields = std::vector<std::string_view>;
using Polyline = std::vector<Point>;

// Pieces between separators, empty ones included; always at least one. The views point into text.
Fields SplitStr(std::string_view text, std::string_view sep) {
    Fields out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string_view::npos) break;
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
    out.push_back(text.substr(start));
    return out;
}

Fields Split(std::string_view text, char c) { return SplitStr(text, std::string_view(&c, 1)); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads the number at text[pos] (see ReadLeadingNumber) and moves pos past it. False (pos
// unchanged) when no number starts there or it is not a finite 32-bit float: not-a-number,
// infinity and overflow all count as unreadable.
bool ReadNumber(std::string_view text, size_t& pos, float& out) {
    float v = 0;
    size_t end = 0;
    if (ReadLeadingFloat(text.substr(pos), v, &end) != NumberRead::Finite) return false;
    out = v;
    pos += end;
    return true;
}

// The number at the start of a field; 0 when the field is empty or holds none.
float F(std::string_view field) {
    size_t pos = 0;
    float v = 0;
    return ReadNumber(field, pos, v) ? v : 0.0f;
}

// White-space separated numbers taken as (x, y) pairs, up to the first item that is not a number.
Polyline ReadPairs(std::string_view field) {
    Polyline out;
    size_t pos = 0;
    Point p;
    while (ReadNumber(field, pos, p.x) && ReadNumber(field, pos, p.y)) out.push_back(p);
    return out;
}

Fields Tokens(std::string_view text) {
    Fields out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// Polylines of an SVG-like path: M, L, h, v and bare x y pairs draw; an arc (A, or a relative to
// the current point) goes straight to its end point; any other word is skipped. Polylines of fewer
// than two points are dropped.
std::vector<Polyline> ParsePath(std::string_view text) {
    const Fields tok = Tokens(text);
    std::vector<Polyline> out;
    Polyline cur;
    Point at;
    bool started = false;
    size_t i = 0;
    auto finish = [&]() {
        if (cur.size() >= 2) out.push_back(std::move(cur));
        cur.clear();
    };
    // The next token as a number; false ends the reading.
    auto number = [&](float& v) {
        if (i >= tok.size()) return false;
        size_t pos = 0;
        return ReadNumber(tok[i++], pos, v);
    };
    auto lineTo = [&](float x, float y) {
        at = Point{x, y};
        cur.push_back(at);
        started = true;
    };
    while (i < tok.size()) {
        const std::string_view t = tok[i++];
        float x = 0, y = 0;
        if (t == "M" || t == "L") {
            if (t == "M") finish();
            if (!number(x) || !number(y)) break;
            lineTo(x, y);
        } else if (t == "h" || t == "v") {
            float d = 0;
            if (!number(d)) break;
            if (started) {
                (t == "h" ? at.x : at.y) += d;
                cur.push_back(at);
            }
        } else if (t == "A" || t == "a") {
            float arc[7];
            bool ok = true;
            for (float& v : arc) ok = ok && number(v);
            if (!ok) break;
            if (t == "a") lineTo(at.x + arc[5], at.y + arc[6]);
            else lineTo(arc[5], arc[6]);
        } else {
            size_t pos = 0;
            if (!ReadNumber(t, pos, x)) continue;  // a command this reader does not draw
            if (!number(y)) break;
            lineTo(x, y);
        }
    }
    finish();
    return out;
}

}  // namespace

// Component children are stored in sheet coordinates: turn them about the component's origin,
// then mirror left to right about the vertical line through it.
Transform EasyEdaStdPlacement(float x, float y, float deg, bool mirror) {
    return Transform().translate(-x, -y).rotate(deg).mirrorX(mirror).translate(x, y);
}

namespace {

struct Loader {
    Canvas& c;

    // Width in native units; the transform applies the placement when given.
    void addStroke(const Polyline& points, Color color, float width, const Transform* place) {
        if (points.size() < 2) return;
        const float widthPt = kPtPerMm * std::max(0.12f, width * kMmPerUnit);
        c.stroke(place ? PlacedStroke(*place, points, widthPt, color) : MakeStroke(points, widthPt, color));
    }

    void addText(std::string_view text, float x, float y, Color color, const char* kind) {
        if (text.empty()) return;
        c.text(FlattenText(std::string(text)), {x, y}, kPtPerMm * std::max(1.2f, kTextUnits * kMmPerUnit), 0, color,
               kind);
    }

    void doLib(std::string_view s) {
        const Fields parts = SplitStr(s, "#@$");
        const Fields head = Split(parts[0], '~');
        if (head.size() < 10) return;
        const float x = F(head[1]), y = F(head[2]);
        // Field 4 holds the editor's rotation, but the children are stored already turned by it.
        const float rotation = F(head[5]);
        const bool mirror = head[9] == "1" || head[9] == "yes";
        const Transform place = EasyEdaStdPlacement(x, y, rotation, mirror);
        if (TraceEnabled())
            std::fprintf(stderr, "[TRACE] LIB id=%s at(%.1f,%.1f) rot=%.0f mir=%d children=%zu\n",
                         std::string(head[6]).c_str(), x, y, rotation, mirror ? 1 : 0, parts.size() - 1);
        for (size_t i = 1; i < parts.size(); ++i) doLibChild(parts[i], place);
    }

    void doLibChild(std::string_view part, const Transform& place) {
        const Color sym = EESym();
        if (part.starts_with("T~")) {
            doLibText(part, place);
        } else if (part.starts_with("P~")) {
            doPin(part, place);
        } else if (part.starts_with("PL~") || part.starts_with("PT~") || part.starts_with("PG~")) {
            const Fields f = Split(part, '~');
            if (f.size() < 2) return;
            const bool close = part.starts_with("PG~");
            for (Polyline& line : ParsePath(f[1])) {
                if (close && (line.front().x != line.back().x || line.front().y != line.back().y))
                    line.push_back(line.front());
                addStroke(line, sym, 1.0f, &place);
            }
        } else if (part.starts_with("R~")) {
            const Fields f = Split(part, '~');
            if (f.size() < 7) return;
            const float x = F(f[1]), y = F(f[2]), w = F(f[5]), h = F(f[6]);
            addStroke(RectOutline({x, y}, {x + w, y + h}), sym, 1.0f, &place);
        } else if (part.starts_with("E~")) {
            const Fields f = Split(part, '~');
            if (f.size() < 5) return;
            addStroke(SampleEllipse(F(f[1]), F(f[2]), F(f[3]), F(f[4]), 20), sym, 1.0f, &place);
        }
    }

    void doLibText(std::string_view part, const Transform& place) {
        const Fields f = Split(part, '~');
        if (f.size() < 13) return;
        const std::string_view text = f[12];
        if (text.empty() || text == "." || text == "?") return;
        const Point a = place.apply(F(f[2]), F(f[3]));
        const char* kind = f[1] == "P" ? "refdes" : f[1] == "N" ? "value" : "plain";
        addText(text, a.x, a.y, EEText(), kind);
    }

    void doPin(std::string_view part, const Transform& place) {
        const Fields parts = SplitStr(part, "^^");
        if (parts.size() < 3) return;
        for (const Polyline& line : ParsePath(Split(parts[2], '~')[0])) addStroke(line, EESym(), 1.0f, &place);
    }

    void doWire(std::string_view s) {
        const Fields f = Split(s, '~');
        if (f.size() < 2) return;
        addStroke(ReadPairs(f[1]), EEWire(), f.size() >= 4 ? F(f[3]) : 1.0f, nullptr);
    }

    void doNet(std::string_view s) {
        const Fields f = Split(s, '~');
        if (f.size() < 6) return;
        const float x = F(f.size() >= 9 ? f[8] : f[1]);
        const float y = F(f.size() >= 10 ? f[9] : f[2]);
        addText(f[5], x, y, EENet(), "net");
    }

    void doFlag(std::string_view s) {
        const Fields parts = SplitStr(s, "^^");
        if (parts.size() >= 3) {
            const Fields f = Split(parts[2], '~');
            const float x = f.size() > 2 ? F(f[2]) : 0.0f;
            const float y = f.size() > 3 ? F(f[3]) : 0.0f;
            addText(f[0], x, y, EENet(), "net");
        }
        for (size_t i = 1; i < parts.size(); ++i) {
            if (!parts[i].starts_with("PL~")) continue;
            const Fields f = Split(parts[i], '~');
            if (f.size() >= 2) addStroke(ReadPairs(f[1]), EENet(), 1.0f, nullptr);
        }
    }

    void doJunc(std::string_view s) {
        const Fields f = Split(s, '~');
        if (f.size() < 4) return;
        const float r = std::max(F(f[3]), 1.0f);
        addStroke(SampleEllipse(F(f[1]), F(f[2]), r, r, 10), EEJunc(), 1.0f, nullptr);
    }
};

}  // namespace

bool LoadEasyEdaStdSheet(JVal sheetObj, SchDoc& doc) {
    const JVal shapes = sheetObj.get("shape");
    if (!shapes.isArray()) return ReportFailure(doc, FLOG_HERE, "EE-Std: dataStr.shape missing/not array");
    Canvas c;
    Loader loader{c};
    const size_t n = shapes.size();
    for (size_t i = 0; i < n; ++i) {
        const JVal shape = shapes.at(i);
        if (!shape.isString()) continue;
        const std::string s = shape.asString();
        if (s.starts_with("LIB~")) loader.doLib(s);
        else if (s.starts_with("W~")) loader.doWire(s);
        else if (s.starts_with("N~")) loader.doNet(s);
        else if (s.starts_with("F~")) loader.doFlag(s);
        else if (s.starts_with("J~")) loader.doJunc(s);
    }
    const size_t strokes = c.sheet.strokes.size(), texts = c.sheet.texts.size();
    FinishSheet(std::move(c), kMapping, doc);
    doc.format = "easyeda_std";
    flog("%s:%d: EE-Std load OK: %zu strokes, %zu texts\n", FLOG_HERE, strokes, texts);
    return true;
}

bool LoadEasyEdaStd(const std::string& text, SchDoc& doc) {
    JsonDoc json;
    if (!json.parse(text)) {
        const size_t pos = json.errorPos(), len = text.size();
        ReportFailure(doc, FLOG_HERE, "EE-Std: JSON parse failed: '%s' at byte %zu of %zu", json.error().c_str(), pos,
                      len);
        if (pos < len) {
            const size_t from = pos >= 40 ? pos - 40 : 0;
            std::string excerpt = text.substr(from, std::min(len, pos + 40) - from);
            std::replace_if(excerpt.begin(), excerpt.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
            flog("%s:%d: EE-Std: context: ...%s...\n", FLOG_HERE, excerpt.c_str());
        }
        return false;
    }
    const JVal root = json.root();
    if (!root.isObject()) return ReportFailure(doc, FLOG_HERE, "EE-Std: parsed OK but root is not an object");
    // Only the first sheet of a project is read.
    const JVal first = root.get("schematics").at(0).get("dataStr");
    if (first.isObject()) return LoadEasyEdaStdSheet(first, doc);
    if (root.get("shape").isArray()) return LoadEasyEdaStdSheet(root, doc);
    return ReportFailure(doc, FLOG_HERE, "EE-Std: no schematics[].dataStr found");
}

}  // namespace sch
