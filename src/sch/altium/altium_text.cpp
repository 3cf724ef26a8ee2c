// Altium records with pin geometry or text: pins, power ports, ports, net labels, designators,
// parameters, labels and text frames. Positions in millimetres, widths and sizes in points.
#include <cmath>

#include "altium/altium.h"

namespace sch {

namespace {

// Direction codes of pins (PINCONGLOMERATE & 3) and power ports (ORIENTATION & 3).
struct Direction {
    float dx, dy, deg;
};
constexpr Direction kDirections[4] = {{1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}};

constexpr float kPinNamePt = 3.8267717f;        // 1.35 mm
constexpr float kPinDesignatorPt = 3.5433073f;  // 1.25 mm
constexpr float kPinLinePt = 0.42519688f;       // 0.15 mm
constexpr float kPortLinePt = 0.51023626f;      // 0.18 mm
constexpr float kPowerBarPt = 0.62362206f;      // 0.22 mm

constexpr int32_t kPinHidden = 4;
constexpr int32_t kPinNameShown = 8;
constexpr int32_t kPinDesignatorShown = 16;

struct TextStyle {
    float defaultMM;
    Color color;
    const char* kind;
    bool compensate;  // origin moved so that a turned text ends near its location
};

TextStyle StyleOf(int32_t record) {
    switch (record) {
        case 25: return {1.75f, COL_NET, "net", true};
        case 34: return {1.75f, COL_NAME, "refdes", true};
        case 41: return {1.55f, COL_VALUE, "value", true};
        default: return {1.75f, COL_NAME, "plain", false};  // 4 label, 28 text frame
    }
}

bool IsIndirect(const std::string& text) { return text.size() > 1 && text[0] == '='; }

// The parameter a text "=Name" names: the entry of params (upper-cased names) for everything after
// the "=", taken whole; null when the text is no such name.
const std::string* NamedParameter(const std::unordered_map<std::string, std::string>& params, const std::string& text) {
    if (!IsIndirect(text)) return nullptr;
    const auto param = params.find(ToUpper(std::string_view(text).substr(1)));
    return param == params.end() ? nullptr : &param->second;
}

// A parameter "*" draws nothing; an indirect one shows the parameter of its own component that it
// names (hidden ones included), or nothing when there is none.
bool ResolveParameter(const AltiumPage& page, const PipeRecord& rec, std::string& text) {
    if (text == "*") return false;
    if (!IsIndirect(text)) return true;
    const auto owner = page.comps.find(GetInt(rec, "OWNERINDEX", -1));
    const std::string* param = owner == page.comps.end() ? nullptr : NamedParameter(owner->second.params, text);
    if (!param) return false;
    text = *param;
    return true;
}

// A label or text frame of the sheet (one no component owns) whose text names a parameter the sheet
// itself holds shows that parameter's text, nothing when it is unset ("*") or empty. Every other text
// shows as written: title blocks also name project parameters and system values ("=CurrentDate"),
// which the sheet does not hold, and a frame may mix names with words ("=SheetNumber of =SheetTotal").
bool ResolveSheetText(const AltiumPage& page, const PipeRecord& rec, std::string& text) {
    if (page.comps.count(GetInt(rec, "OWNERINDEX", -1))) return true;
    const std::string* param = NamedParameter(page.sheetParams, text);
    if (!param) return true;
    if (param->empty() || *param == "*") return false;
    text = *param;
    return true;
}

// A text frame writes its line breaks as "~1".
std::string FrameLines(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lineBreak = text[i] == '~' && i + 1 < text.size() && text[i + 1] == '1';
        lines += lineBreak ? '\n' : text[i];
        if (lineBreak) ++i;
    }
    return lines;
}

bool Shown(const std::string& text) { return !text.empty() && text != "~"; }

}  // namespace

float AltiumPage::fontSizeMM(const PipeRecord& rec, float def) const {
    const auto it = fontMM.find(GetInt(rec, "FONTID", 0));
    return it == fontMM.end() ? def : it->second;
}

void DrawAltiumText(AltiumPage& page, const PipeRecord& rec, int32_t record) {
    std::string text = GetText(rec, "TEXT");
    if (text.empty()) return;
    if (record == 41 && !ResolveParameter(page, rec, text)) return;
    if ((record == 4 || record == 28) && !ResolveSheetText(page, rec, text)) return;
    if (record == 28) text = FrameLines(text);
    Point pos = GetPointMM(rec, "LOCATION");
    const float deg = static_cast<float>((GetInt(rec, "ORIENTATION", 0) & 3) * 90);
    const TextStyle style = StyleOf(record);
    const float sizeMM = page.fontSizeMM(rec, style.defaultMM);
    bool turned = false;
    const float rotation = ReadableDeg(deg, false, &turned);
    if (style.compensate) AnchorCompensate(pos.x, pos.y, rotation, turned, static_cast<int32_t>(text.size()), sizeMM);
    const char* kind = style.kind;
    if (record == 41 && GetInt(rec, "OWNERINDEX", -1) < 0) kind = "plain";  // a sheet-level parameter
    page.canvas.text(std::move(text), pos, sizeMM * kPtPerMm, rotation, style.color, kind);
}

void DrawAltiumPin(AltiumPage& page, const PipeRecord& rec) {
    const int32_t c = GetInt(rec, "PINCONGLOMERATE", 0);
    if (c & kPinHidden) return;
    const int code = c & 3;
    const Direction d = kDirections[code];
    const Point at = GetPointMM(rec, "LOCATION");
    const float len = GetCoordMM(rec, "PINLENGTH", 20);
    const Point tip{at.x + d.dx * len, at.y + d.dy * len};
    page.addSegment(at, tip, COL_PIN, kPinLinePt);

    if (GetInt(rec, "SYMBOL_OUTEREDGE", 0) == 1 || GetInt(rec, "SYMBOL_OUTER", 0) == 1) {
        const float r = 0.65f;
        const float cx = at.x + r * d.dx;
        const float cy = at.y + r * d.dy;
        page.canvas.stroke(MakeStroke(SampleEllipse(cx, cy, r, r, 12), kPinLinePt, COL_PIN));
    }

    const float rotation = ReadableDeg(d.deg, false);
    const bool horizontal = code == 0 || code == 2;
    if (c & kPinNameShown) {
        std::string name = GetText(rec, "NAME");
        if (Shown(name)) {
            const float n = static_cast<float>(name.size());
            const Point pos[4] = {{at.x - 1.2f - 0.85f * n, at.y - 0.45f},
                                  {at.x + 0.45f, at.y - 1.2f - 0.85f * n},
                                  {at.x + 1.2f, at.y - 0.45f},
                                  {at.x + 0.45f, at.y + 1.2f}};
            page.canvas.text(std::move(name), pos[code], kPinNamePt, rotation, COL_PIN, "pin");
        }
    }
    if (c & kPinDesignatorShown) {
        std::string designator = GetText(rec, "DESIGNATOR");
        if (Shown(designator)) {
            const float n = static_cast<float>(designator.size());
            const float mx = (at.x + tip.x) * 0.5f;
            const float my = (at.y + tip.y) * 0.5f;
            const Point pos = horizontal ? Point{mx - 0.35f * n, my + 0.35f} : Point{mx - 0.35f, my - 0.35f * n};
            page.canvas.text(std::move(designator), pos, kPinDesignatorPt, rotation, COL_PIN, "pin");
        }
    }
}

void DrawAltiumPowerPort(AltiumPage& page, const PipeRecord& rec) {
    const Point at = GetPointMM(rec, "LOCATION");
    const Direction d = kDirections[GetInt(rec, "ORIENTATION", 0) & 3];
    const int32_t style = GetInt(rec, "STYLE", 2);
    std::string text = GetText(rec, "TEXT");
    const float px = -d.dy;  // a quarter turn counter-clockwise from the direction
    const float py = d.dx;
    const Point tip{at.x + 1.8f * d.dx, at.y + 1.8f * d.dy};
    page.addSegment(at, tip, COL_PORT, kPortLinePt);
    if (style >= 4 && style <= 6) {  // ground: three shrinking bars
        for (int i = 0; i < 3; ++i) {
            const float step = 0.65f * static_cast<float>(i);
            const float cx = tip.x + step * d.dx;
            const float cy = tip.y + step * d.dy;
            const float h = 1.8f - 0.55f * static_cast<float>(i);
            page.addSegment({cx - h * px, cy - h * py}, {cx + h * px, cy + h * py}, COL_PORT, kPortLinePt);
        }
    } else {
        page.addSegment({tip.x - 1.4f * px, tip.y - 1.4f * py}, {tip.x + 1.4f * px, tip.y + 1.4f * py}, COL_PORT,
                        kPowerBarPt);
    }
    if (text.empty()) return;
    const Point pos{tip.x + 1.2f * d.dx - 0.35f * static_cast<float>(text.size()), tip.y + 1.2f * d.dy};
    page.canvas.text(std::move(text), pos, page.fontSizeMM(rec, 1.55f) * kPtPerMm, 0.0f, COL_PORT, "net");
}

void DrawAltiumPort(AltiumPage& page, const PipeRecord& rec) {
    const Point at = GetPointMM(rec, "LOCATION");
    const float w = GetCoordMM(rec, "WIDTH", 30);
    const float h = GetCoordMM(rec, "HEIGHT", 10);
    page.canvas.stroke(MakeStroke(RectOutline({at.x, at.y - h / 2}, {at.x + w, at.y + h / 2}), kPortLinePt, COL_PORT));
    std::string name = GetText(rec, "NAME");
    if (name.empty()) return;
    page.canvas.text(std::move(name), {at.x + 1.0f, at.y - 0.35f * h}, page.fontSizeMM(rec, 1.55f) * kPtPerMm, 0.0f,
            COL_PORT, "net");
}

}  // namespace sch
