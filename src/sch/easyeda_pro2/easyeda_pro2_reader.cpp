// EasyEDA Pro 2 reader: one sheet per SCH_PAGE document of a project stream, with its lines,
// rectangles, texts, net labels and components drawn through their SYMBOL documents.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "easyeda_pro2/easyeda_pro2.h"
#include "flog.h"

namespace sch {

namespace {

using minijson::JValue;
using DocMap = std::map<std::string, const Document*>;

constexpr PageMapping kPro2Page{5.0f, kPtPerMm, false, 297.0f, 210.0f, "Schematic", true};

// What the records kept of one stream may hold, at what their parsed values hold: 16 MiB and 32 bytes
// per byte of stream, up to 1 GiB. Real streams hold 2.3 to 4.4 bytes per byte, so a project of tens
// of MiB takes a small share; only a stream of hundreds of MiB, past any real project, is cut.
constexpr BudgetRule kRecordBudget{size_t{16} << 20, 32, size_t{1} << 30};

// Only pages, symbols and devices are read; every other document keeps no records.
bool IsUsedDocType(const std::string& docType) {
    return docType == "SCH_PAGE" || docType == "SYMBOL" || docType == "DEVICE";
}

// The record types that the page reader, the symbol renderer and the device map interpret.
bool IsUsedRecordType(const std::string& type) {
    static const char* const kUsed[] = {"LINE", "RECT", "TEXT", "COMPONENT", "ATTR", "PIN",
                                        "POLY", "CIRCLE", "ELLIPSE", "ARC", "META"};
    return std::any_of(std::begin(kUsed), std::end(kUsed), [&](const char* used) { return type == used; });
}

// A page position in units to page millimetres, y up.
Point PageMm(float x, float y) { return {EEP2toMM(x), EEP2toMM(EEP2Y(y))}; }

bool Present(const JValue& member) { return member.kind != JValue::Null; }

// A text with the record's own size and angle.
void AddText(const std::string& value, Point pos, const JValue& body, Color color, const char* kind,
             Canvas& c) {
    c.text(FlattenText(value), pos, EEP2TextHeightPt(body), EEP2Angle(body, "rotation"), color, kind);
}

// The page's own LINE, RECT and TEXT records.
void DrawPageRecords(const Document& page, Canvas& c) {
    for (const Record& rec : page.records) {
        const JValue& b = rec.body;
        if (!b.isObject()) continue;
        auto num = [&](const char* key) { return b.get(key).asFloat(0); };
        if (rec.type == "LINE") {
            c.stroke(MakeStroke({PageMm(num("startX"), num("startY")), PageMm(num("endX"), num("endY"))},
                                EEP2StrokeWidthPt(b), kEEP2Colors.net));
        } else if (rec.type == "RECT") {
            c.stroke(MakeStroke(RectOutline(PageMm(num("dotX1"), num("dotY1")), PageMm(num("dotX2"), num("dotY2"))),
                                EEP2StrokeWidthPt(b), kEEP2Colors.symbol));
        } else if (rec.type == "TEXT") {
            const std::string value = b.get("value").asString();
            if (!value.empty()) AddText(value, PageMm(num("x"), num("y")), b, kEEP2Colors.text, "plain", c);
        }
    }
}

// A designator, name or net name of a component: at its own place where it has one, else at the
// component's origin. lookup gives the text a value "={Key}" stands for.
void DrawComponentAttr(const JValue& attr, const std::function<std::string(const std::string&)>& lookup,
                       Point origin, Color color, const char* kind, Canvas& c) {
    const std::string value = lookup(attr.get("value").asString());
    if (value.empty()) return;
    const JValue& x = attr.get("x");
    const JValue& y = attr.get("y");
    const Point pos{Present(x) ? EEP2toMM(x.asFloat(0)) : origin.x, Present(y) ? EEP2toMM(EEP2Y(y.asFloat(0))) : origin.y};
    AddText(value, pos, attr, color, kind, c);
}

// Points and texts a symbol document can produce, counted over all its parts.
size_t SymbolCost(const Document& symbol) {
    size_t cost = 0;
    for (const Record& rec : symbol.records) {
        const std::string& t = rec.type;
        if (t == "PIN") cost += 2;
        else if (t == "POLY") cost += rec.body.get("points").size() + 1;
        else if (t == "RECT") cost += 5;
        else if (t == "CIRCLE" || t == "ELLIPSE") cost += 25;
        else if (t == "ARC") cost += 17;
        else if (t == "TEXT" || t == "ATTR") cost += 1;
    }
    return cost;
}

struct Project {
    DocMap symbols;
    std::map<std::string, std::string> deviceToSymbol;
    std::map<std::string, const JValue*> deviceAttributes;  // the first META record's "attributes"
    std::map<const Document*, size_t> symbolCost;
    Budget drawing;
    size_t placements = 0, notDrawn = 0;  // placed symbols, and those the drawing budget left out
};

void DrawComponent(const Record& comp, const std::map<std::string, std::vector<const JValue*>>& groups,
                   Project& project, Canvas& c) {
    const JValue& b = comp.body;
    if (!b.isObject()) return;
    const float rotation = EEP2Angle(b, "rotation");
    const bool mirror = b.get("isMirror").asBool(false);
    const std::string partId = b.get("partId").asString();
    const Point origin = PageMm(b.get("x").asFloat(0), b.get("y").asFloat(0));

    std::map<std::string, const JValue*> attrs;
    if (auto g = groups.find(comp.id); g != groups.end())
        for (const JValue* a : g->second) attrs[a->get("key").asString()] = a;
    auto attr = [&](const std::string& key) -> const JValue* {
        auto it = attrs.find(key);
        return it == attrs.end() ? nullptr : it->second;
    };

    auto valueOf = [&](const std::string& key) {
        return attr(key) ? attr(key)->get("value").asString() : std::string();
    };

    // A "Symbol" value that names no symbol document falls back to the device's symbol too.
    std::string symbolUuid = valueOf("Symbol");
    if (!project.symbols.count(symbolUuid) && attr("Device")) {
        auto dev = project.deviceToSymbol.find(valueOf("Device"));
        if (dev != project.deviceToSymbol.end()) symbolUuid = dev->second;
    }

    const JValue* deviceAttrs = nullptr;
    if (attr("Device")) {
        auto dev = project.deviceAttributes.find(valueOf("Device"));
        if (dev != project.deviceAttributes.end()) deviceAttrs = dev->second;
    }
    auto fromDevice = [&](const std::string& key) {
        return deviceAttrs ? deviceAttrs->get(key.c_str()).asString() : std::string();
    };
    auto shown = [&](const std::string& value) { return ShownAttributeText(value, valueOf, fromDevice); };

    std::string name;
    const JValue* net = attr("Global Net Name");
    if (net && !net->get("value").asString().empty()) {
        DrawComponentAttr(*net, shown, origin, kEEP2Colors.net, "net", c);
    } else {
        if (const JValue* des = attr("Designator")) {
            name = des->get("value").asString();
            DrawComponentAttr(*des, shown, origin, kEEP2Colors.text, "refdes", c);
        }
        if (const JValue* value = attr("Name"))
            DrawComponentAttr(*value, shown, origin, kEEP2Colors.value, "value", c);
    }

    auto sym = project.symbols.find(symbolUuid);
    if (sym == project.symbols.end()) return;
    auto [cost, fresh] = project.symbolCost.try_emplace(sym->second, 0);
    if (fresh) cost->second = SymbolCost(*sym->second);
    ++project.placements;
    if (project.drawing.take(cost->second * sizeof(Point)))
        RenderSymbol(*sym->second, partId, rotation, origin.x, origin.y, mirror, c, name);
    else
        ++project.notDrawn;
}

void DrawPage(const Document& page, Project& project, SchDoc& doc) {
    Canvas c;
    std::map<std::string, std::vector<const JValue*>> groups;
    std::vector<const Record*> components;
    for (const Record& rec : page.records) {
        if (rec.type == "COMPONENT") components.push_back(&rec);
        else if (rec.type == "ATTR" && rec.body.isObject())
            groups[rec.body.get("parentId").asString()].push_back(&rec.body);
    }

    DrawPageRecords(page, c);

    for (const auto& [parent, attrs] : groups) {
        for (const JValue* a : attrs) {
            if (a->get("key").asString() != "NET" || !Present(a->get("x"))) continue;
            const std::string value = a->get("value").asString();
            if (value.empty()) continue;
            AddText(value, PageMm(a->get("x").asFloat(0), a->get("y").asFloat(0)), *a, kEEP2Colors.net, "net", c);
        }
    }

    for (const Record* comp : components) DrawComponent(*comp, groups, project, c);

    FinishSheet(std::move(c), kPro2Page, doc);
}

// Says where a spent record budget cut the stream and what it left out, beside what was read whole.
void ReportRecordLimit(const Budget& records, size_t streamBytes, const std::vector<Document>& read,
                       const StreamCut& cut, SchDoc& doc) {
    auto counts = [&](const char* docType) {
        const auto left = cut.documents.find(docType);
        const size_t leftOut = left == cut.documents.end() ? 0 : left->second;
        const auto kept =
            std::count_if(read.begin(), read.end(), [&](const Document& d) { return d.docType == docType; });
        return std::make_pair(leftOut, static_cast<size_t>(kept) + leftOut);
    };
    const auto [pages, allPages] = counts("SCH_PAGE");
    const auto [symbols, allSymbols] = counts("SYMBOL");
    const auto [devices, allDevices] = counts("DEVICE");
    ReportFailure(doc, FLOG_HERE,
                  "EasyEDA Pro2: record limit reached (%zu MiB for a stream of %zu MiB): from byte %zu on, %zu of %zu "
                  "pages, %zu of %zu symbols and %zu of %zu devices are left out",
                  records.size >> 20, streamBytes >> 20, cut.atByte, pages, allPages, symbols, allSymbols, devices,
                  allDevices);
}

}  // namespace

bool LoadEasyEdaPro2Core(const std::string& text, SchDoc& doc) {
    Budget records("records", kRecordBudget, text.size());
    StreamCut cut;
    const std::vector<Document> documents = ParseDocuments(text, {IsUsedDocType, IsUsedRecordType}, &records, &cut);
    if (records.spent) ReportRecordLimit(records, text.size(), documents, cut, doc);
    if (documents.empty()) return ReportFailure(doc, FLOG_HERE, "EasyEDA Pro2: empty/unparseable .epru");

    // The list is complete: pointers into it stay valid from here on.
    Project project{{}, {}, {}, {}, Budget("symbols", kSymbolBudget, text.size())};
    DocMap devices;
    std::vector<const Document*> pages;
    for (const Document& d : documents) {
        if (d.docType == "SYMBOL") project.symbols[d.uuid] = &d;
        else if (d.docType == "DEVICE") devices[d.uuid] = &d;
        else if (d.docType == "SCH_PAGE") pages.push_back(&d);
    }
    if (pages.empty()) return ReportFailure(doc, FLOG_HERE, "EasyEDA Pro2: no SCH_PAGE document in .epru");

    for (const auto& [uuid, device] : devices) {
        for (const Record& rec : device->records) {
            if (rec.type != "META") continue;
            const JValue& attributes = rec.body.get("attributes");
            std::string symbol = attributes.get("Symbol").asString();
            if (!symbol.empty()) project.deviceToSymbol[uuid] = std::move(symbol);
            if (attributes.isObject()) project.deviceAttributes[uuid] = &attributes;
            break;  // only the first META record counts
        }
    }

    doc.format = "easyeda_pro2";
    for (const Document* page : pages) DrawPage(*page, project, doc);

    if (project.drawing.spent)
        flog("%s:%d: EasyEDA Pro2: symbol drawing limit reached (%zu MiB): %zu of %zu placed symbols are left out\n",
             FLOG_HERE, project.drawing.size >> 20, project.notDrawn, project.placements);
    const Sheet& first = doc.sheets.front();
    flog("%s:%d: EasyEDA Pro2 load OK: %zu sheet(s), %zu strokes, %zu texts (sheet 0)\n", FLOG_HERE,
         doc.sheets.size(), first.strokes.size(), first.texts.size());
    return true;
}

}  // namespace sch
