// Altium schematic reader (".schdoc"): tells the compound-file form from the ASCII form, gathers the
// records, works out component parts and display modes, and draws every visible record of a known
// kind onto one page in millimetres, mapped to points at the end.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "altium/altium.h"
#include "containers/cfb.h"
#include "file-io.h"
#include "flog.h"

namespace sch {

namespace {

// Larger files are refused rather than read whole into memory.
constexpr int64_t kMaxFileBytes = int64_t(256) << 20;
constexpr std::string_view kAsciiSignature = "Protel for Windows - Schematic Capture";
constexpr Color kSheetSymbolFill{255, 255, 210, 255};
constexpr float kNoErcPt = 0.42519688f;  // 0.15 mm

const PageMapping kAltiumMapping{5.0f, kPtPerMm, false, 297.0f, 210.0f, "Sheet"};

// A count the file declares (LOCATIONCOUNT, FONTIDCOUNT) never exceeds the fields the record has:
// a record written by the design tool carries at least one field per counted item.
int32_t BoundedCount(const PipeRecord& rec, const std::string& key) {
    return static_cast<int32_t>(std::min<int64_t>(GetInt(rec, key, 0), static_cast<int64_t>(rec.size())));
}

Color Outline(const PipeRecord& rec) { return WinColorToIR(GetInt(rec, "COLOR", -1), COL_SYM, false); }
Color Area(const PipeRecord& rec, Color fallback) { return WinColorToIR(GetInt(rec, "AREACOLOR", -1), fallback, true); }

Point Vertex(const PipeRecord& rec, int32_t j) {
    const std::string n = std::to_string(j);
    return {GetCoordMM(rec, "X" + n, 0), GetCoordMM(rec, "Y" + n, 0)};
}

// Model lists, implementations and map definers (kinds 44 to 48) belong to simulation and footprint
// links, not to the drawing: whatever they own, directly or through one another, is not drawn.
bool IsImplementationKind(int32_t kind) { return kind >= 44 && kind <= 48; }

std::vector<bool> UnderImplementation(const std::vector<PipeRecord>& records) {
    enum State : uint8_t { kUnknown, kWalking, kNo, kYes };
    std::vector<State> state(records.size(), kUnknown);
    std::vector<size_t> path;
    for (size_t i = 0; i < records.size(); ++i) {
        path.clear();
        State found = kNo;
        size_t j = i;
        while (state[j] == kUnknown) {
            state[j] = kWalking;
            path.push_back(j);
            const int32_t owner = GetInt(records[j], "OWNERINDEX", -1);
            if (owner < 0 || static_cast<size_t>(owner) >= records.size()) break;
            if (IsImplementationKind(GetInt(records[owner], "RECORD", -1))) {
                found = kYes;
                break;
            }
            j = static_cast<size_t>(owner);
        }
        if (found == kNo && (state[j] == kNo || state[j] == kYes)) found = state[j];  // joins a known chain
        for (size_t k : path) state[k] = found;  // an owner loop ends at a record still being walked: no
    }
    std::vector<bool> out(records.size());
    for (size_t i = 0; i < records.size(); ++i) out[i] = state[i] == kYes;
    return out;
}

bool IsVisible(const AltiumPage& page, const PipeRecord& rec) {
    if (GetBool(rec, "ISHIDDEN", false)) return false;
    const auto owner = page.comps.find(GetInt(rec, "OWNERINDEX", -1));
    if (owner == page.comps.end()) return true;
    const int32_t part = GetInt(rec, "OWNERPARTID", -1);
    if (part > 0 && part != owner->second.currentPart) return false;
    return GetInt(rec, "OWNERPARTDISPLAYMODE", 0) == owner->second.displayMode;
}

void ReadFonts(AltiumPage& page, const PipeRecord& rec) {
    const int32_t n = BoundedCount(rec, "FONTIDCOUNT");
    for (int32_t j = 1; j <= n; ++j)
        page.fontMM[j] = std::max(1.0f, static_cast<float>(GetInt(rec, "SIZE" + std::to_string(j), 10)) * 0.175f);
}

// Lines (13) and bus entries (37).
void DrawLine(AltiumPage& page, const PipeRecord& rec, Color color) {
    page.addSegment(GetPointMM(rec, "LOCATION"), GetPointMM(rec, "CORNER"), color, LineWidthPt(rec, 0.18f));
}

// Rectangles (14) and sheet symbols (15): an optional fill, then the outline.
void DrawBox(AltiumPage& page, const PipeRecord& rec, int32_t kind) {
    const Point p1 = GetPointMM(rec, "LOCATION");
    Point p2 = GetPointMM(rec, "CORNER");
    if (kind == 15 && !rec.find("CORNER.X")) {  // a sheet symbol hangs down from its location
        p2.x = p1.x + GetCoordMM(rec, "XSIZE", 0);
        p2.y = p1.y - GetCoordMM(rec, "YSIZE", 0);
    }
    std::vector<Point> outline = RectOutline(p1, p2);
    if (GetBool(rec, "ISSOLID", false) && !GetBool(rec, "TRANSPARENT", false)) {
        Fill fill;
        fill.color = Area(rec, kSheetSymbolFill);
        fill.points.assign(outline.data(), outline.data() + outline.size() - 1);  // the fill closes itself
        page.canvas.fill(std::move(fill), false);
    }
    page.canvas.stroke(MakeStroke(std::move(outline), LineWidthPt(rec, 0.18f), Outline(rec)));
}

// Polylines and Bézier curves (5, 6), buses (26) and wires (27): vertices joined by straight lines.
void DrawPolyline(AltiumPage& page, const PipeRecord& rec, int32_t kind) {
    const int32_t n = BoundedCount(rec, "LOCATIONCOUNT");
    if (n < 2) return;
    std::vector<Point> points;
    for (int32_t j = 1; j <= n; ++j) points.push_back(Vertex(rec, j));
    const Color color = kind == 27 ? COL_NET : kind == 26 ? COL_BUS : Outline(rec);
    page.canvas.stroke(MakeStroke(std::move(points), LineWidthPt(rec, kind == 26 ? 0.4f : 0.18f), color));
}

void DrawPolygon(AltiumPage& page, const PipeRecord& rec) {
    const int32_t n = BoundedCount(rec, "LOCATIONCOUNT");
    if (n < 3) return;
    Fill fill;
    fill.color = Area(rec, COL_SYM);
    for (int32_t j = 1; j <= n; ++j) fill.points.push_back(Vertex(rec, j));
    PointList outline = fill.points;
    outline.push_back(fill.points[0]);
    if (GetBool(rec, "ISSOLID", false)) page.canvas.fill(std::move(fill), false);
    page.canvas.stroke(MakeStroke(std::move(outline), LineWidthPt(rec, 0.18f), Outline(rec)));
}

// Ellipses (8, always whole), elliptical arcs (11) and arcs (12), counter-clockwise from the start
// angle.
void DrawArc(AltiumPage& page, const PipeRecord& rec, int32_t kind) {
    const Point c = GetPointMM(rec, "LOCATION");
    const float r = GetCoordMM(rec, "RADIUS", 0);
    const float r2 = rec.find("SECONDARYRADIUS") ? GetCoordMM(rec, "SECONDARYRADIUS", 0) : r;
    if (!(r > 0.0f)) return;
    float start = 0.0f, end = 360.0f;
    if (kind != 8) {
        if (const std::string_view* v = rec.find("STARTANGLE")) start = ParseFloat(*v);
        if (const std::string_view* v = rec.find("ENDANGLE")) end = ParseFloat(*v);
    }
    if (!std::isfinite(start) || !std::isfinite(end)) return;  // "nan" or "inf": no arc to draw
    if (std::fabs(end - start) < 0.01f) {
        start = 0.0f;
        end = 360.0f;
    } else if (start > end) {
        end += 360.0f;
    }
    // A sweep past a full turn only retraces the circle, so it is drawn once; this also bounds the
    // number of segments, and keeps it defined when converted to an integer.
    const float sweep = std::clamp(end - start, -360.0f, 360.0f);
    const int seg = static_cast<int>(std::clamp(sweep / 10.0f, 8.0f, 36.0f));
    std::vector<Point> points;
    for (int i = 0; i <= seg; ++i) {
        const float a = (start + sweep * static_cast<float>(i) / static_cast<float>(seg)) * kDegToRad;
        points.push_back({c.x + r * std::cos(a), c.y + r2 * std::sin(a)});
    }
    if (kind == 8 && GetBool(rec, "ISSOLID", false)) {
        Fill fill;
        fill.color = Area(rec, COL_SYM);
        fill.points = points;
        page.canvas.fill(std::move(fill), false);
    }
    page.canvas.stroke(MakeStroke(std::move(points), LineWidthPt(rec, 0.18f), Outline(rec)));
}

// Only the centre widens the box: the dot may reach into the margin.
void DrawJunction(AltiumPage& page, const PipeRecord& rec) {
    const Point c = GetPointMM(rec, "LOCATION");
    Fill dot;
    dot.color = COL_NET;
    dot.points = SampleEllipse(c.x, c.y, 0.45f, 0.45f, 8);
    dot.points.pop_back();  // the fill closes itself
    page.canvas.widen(c);
    page.canvas.fill(std::move(dot), false);
}

void DrawNoErc(AltiumPage& page, const PipeRecord& rec) {
    const Point c = GetPointMM(rec, "LOCATION");
    page.addSegment({c.x - 0.8f, c.y - 0.8f}, {c.x + 0.8f, c.y + 0.8f}, COL_PORT, kNoErcPt);
    page.addSegment({c.x - 0.8f, c.y + 0.8f}, {c.x + 0.8f, c.y - 0.8f}, COL_PORT, kNoErcPt);
}

void DrawRecord(AltiumPage& page, const PipeRecord& rec, int32_t kind) {
    switch (kind) {
        case 2: DrawAltiumPin(page, rec); break;
        case 4:
        case 25:
        case 28:
        case 34:
        case 41: DrawAltiumText(page, rec, kind); break;
        case 5:
        case 6:
        case 26:
        case 27: DrawPolyline(page, rec, kind); break;
        case 7: DrawPolygon(page, rec); break;
        case 8:
        case 11:
        case 12: DrawArc(page, rec, kind); break;
        case 13: DrawLine(page, rec, Outline(rec)); break;
        case 14:
        case 15: DrawBox(page, rec, kind); break;
        case 17: DrawAltiumPowerPort(page, rec); break;
        case 18: DrawAltiumPort(page, rec); break;
        case 22: DrawNoErc(page, rec); break;
        case 29: DrawJunction(page, rec); break;
        case 37: DrawLine(page, rec, COL_NET); break;
        default: break;
    }
}

// The records point into data or into the streams, which are kept in streams.
bool GatherRecords(const uint8_t* data, uint64_t size, std::vector<std::vector<uint8_t>>& streams,
                   std::vector<PipeRecord>& records, SchDoc& doc) {
    if (size >= 512 && std::memcmp(data, kCFBMagic, sizeof kCFBMagic) == 0) {
        CFBReader cfb;
        if (!cfb.parse(data, size) || !cfb.hasStream("FileHeader"))
            return ReportFailure(doc, FLOG_HERE, "Altium SchDoc CFB missing FileHeader stream");
        streams.push_back(cfb.getStream("FileHeader"));
        if (cfb.hasStream("Additional")) streams.push_back(cfb.getStream("Additional"));
        for (const std::vector<uint8_t>& stream : streams) ExtractBinaryStreamRecords(stream, records);
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.substr(0, 512).find(kAsciiSignature) == std::string_view::npos) return false;
    ExtractAsciiRecords(text, records);
    return true;
}

bool Load(const uint8_t* data, uint64_t size, const std::string& path, SchDoc& doc) {
    std::vector<std::vector<uint8_t>> streams;
    std::vector<PipeRecord> records;
    if (!GatherRecords(data, size, streams, records, doc)) return false;
    if (records.empty()) return ReportFailure(doc, FLOG_HERE, "Altium SchDoc contained no records");

    AltiumPage page;
    for (size_t i = 0; i < records.size(); ++i) {
        const PipeRecord& rec = records[i];
        const int32_t kind = GetInt(rec, "RECORD", -1);
        if (kind == 31) {
            ReadFonts(page, rec);
        } else if (kind == 1) {
            CompState comp;
            comp.currentPart = std::max(1, GetInt(rec, "CURRENTPARTID", 1));
            comp.displayMode = GetInt(rec, "DISPLAYMODE", 0);
            page.comps[static_cast<int32_t>(i)] = std::move(comp);
        }
    }
    // Parameters of components and of the sheet (those without an owner), hidden ones included: an
    // indirect text may name them. The sheet holds a parameter even when its text is empty.
    for (const PipeRecord& rec : records) {
        if (GetInt(rec, "RECORD", -1) != 41) continue;
        const int32_t ownerIndex = GetInt(rec, "OWNERINDEX", -1);
        const auto owner = page.comps.find(ownerIndex);
        auto* params = owner != page.comps.end() ? &owner->second.params
                       : ownerIndex < 0          ? &page.sheetParams
                                                 : nullptr;
        std::string name = ToUpper(GetText(rec, "NAME"));
        std::string text = GetText(rec, "TEXT");
        if (params && !name.empty() && (!text.empty() || params == &page.sheetParams))
            (*params)[std::move(name)] = std::move(text);
    }
    const std::vector<bool> underImplementation = UnderImplementation(records);
    for (size_t i = 0; i < records.size(); ++i) {
        const PipeRecord& rec = records[i];
        if (!underImplementation[i] && IsVisible(page, rec)) DrawRecord(page, rec, GetInt(rec, "RECORD", -1));
    }

    FinishSheet(std::move(page.canvas), kAltiumMapping, doc);
    doc.format = "altium";
    doc.source = path;
    const Sheet& sheet = doc.sheets.back();
    flog("%s:%d: Altium SchDoc load OK: %zu records -> %zu strokes, %zu fills, %zu texts\n", FLOG_HERE, records.size(),
         sheet.strokes.size(), sheet.fills.size(), sheet.texts.size());
    return true;
}

}  // namespace

bool LoadAltiumSchFromMemory(const uint8_t* data, uint64_t size, const std::string& path, SchDoc& doc) {
    if (!data || size < 16) return false;
    // Memory is the only thing that can run out here; the document then stays as it was.
    try {
        return Load(data, size, path, doc);
    } catch (const std::exception& e) {
        return ReportFailure(doc, FLOG_HERE, "Altium SchDoc load failed: %s", e.what());
    }
}

bool LoadAltiumSch(const std::string& path, SchDoc& doc) {
    // Reading one byte beyond the limit tells a file that is too large; no more of it is read.
    std::string bytes;
    uint64_t size = 0;
    const int error = ReadRegularFile(path.c_str(), bytes, uint64_t(kMaxFileBytes) + 1, false, &size);
    if (error == ENOMEM)
        return ReportFailure(doc, FLOG_HERE, "Altium SchDoc load failed: out of memory for %s", path.c_str());
    if (error != 0) return ReportFailure(doc, FLOG_HERE, "cannot open Altium SchDoc: %s", path.c_str());
    if (bytes.size() > static_cast<size_t>(kMaxFileBytes))
        return ReportFailure(doc, FLOG_HERE, "Altium SchDoc too large (%lld bytes, limit %lld): %s",
                             static_cast<long long>(size), static_cast<long long>(kMaxFileBytes), path.c_str());
    return LoadAltiumSchFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path, doc);
}

}  // namespace sch
