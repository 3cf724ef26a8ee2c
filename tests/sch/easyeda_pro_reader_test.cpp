// EasyEDA Pro sheet reader on small inline sheets and symbols: symbol lookup, mirror and rotation,
// hidden pin texts, net labels, hostile lines, and the trace lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "flog.h"
#include "reader_check.h"
#include "sch.h"

namespace {

constexpr float k = sch::kPtPerMm;
// Every test sheet starts with a dot-sized wire at (-1000, -1000) source units (-254 mm), which
// fixes the box's lower-left corner; so native millimetres are mapped / k - 254 - 5.
const std::string kAnchor = R"(["WIRE","w0",[[-1000,-1000,-1000,-1000]]])" "\n";
sch::Point Native(const sch::Point& p) { return {p.x / k - 259, p.y / k - 259}; }

using Map = std::map<std::string, std::string>;

sch::Sheet Load(const std::string& body, const Map& symbols = {}, const Map& devices = {}) {
    sch::SchDoc doc;
    EXPECT_TRUE(sch::LoadEasyEdaProCore(kAnchor + body, symbols, devices, doc));
    EXPECT_EQ(doc.format, "easyeda_pro");
    return doc.sheets.empty() ? sch::Sheet{} : doc.sheets[0];
}

std::vector<const sch::TextItem*> Texts(const sch::Sheet& s, const std::string& kind) {
    std::vector<const sch::TextItem*> out;
    for (const auto& t : s.texts)
        if (t.kind == kind) out.push_back(&t);
    return out;
}

// A component "e1" at (100, 200) with rotation and mirror, and the given attributes (one JSON array
// line each, parent e1).
std::string Component(const std::string& rot, const std::string& mirror, const std::string& attrs) {
    return R"(["COMPONENT","e1","R1.1",100,200,)" + rot + "," + mirror + ",{},0]\n" + attrs;
}

std::string Attr(const std::string& key, const std::string& value, const std::string& x = "null",
                 const std::string& y = "null", const std::string& parent = "e1") {
    return "[\"ATTR\",\"a\",\"" + parent + "\",\"" + key + "\",\"" + value + "\",null,1," + x + "," + y + ",0]\n";
}

// A symbol with one pin stub from local (1, 0) to (11, 0).
const std::string kPinSymbol = R"(["PIN","p1",1,1,1,0,10,0,null,0,0])";

TEST(EasyEdaProReader, EmptyOrUnparseableSheetFails) {
    const std::string log = readercheck::TempPath("eep.log");
    flog_init(log);
    for (const std::string& text : {std::string(), std::string("not json\n[1,\n{\"a\"\r\n"), std::string("\n\r\n")}) {
        sch::SchDoc doc;
        doc.format = "before";
        EXPECT_FALSE(sch::LoadEasyEdaProCore(text, {}, {}, doc));
        EXPECT_EQ(doc.format, "before");
        EXPECT_TRUE(doc.sheets.empty());
    }
    EXPECT_NE(readercheck::ReadFile(log).find("EasyEDA Pro: empty/unparseable schematic"), std::string::npos);

    sch::SchDoc blank;
    ASSERT_TRUE(sch::LoadEasyEdaProCore("[\"DOCTYPE\",\"SCH\",\"1.1\"]\n[]\n{\"a\":1}\n42", {}, {}, blank));
    EXPECT_NEAR(blank.sheets.at(0).width, 870.24f, 0.01f);
    EXPECT_NEAR(blank.sheets.at(0).height, 623.62f, 0.01f);
    EXPECT_EQ(blank.sheets[0].name, "Schematic");
    EXPECT_NE(readercheck::ReadFile(log).find("EasyEDA Pro load OK: 0 strokes, 0 texts"), std::string::npos);
    std::filesystem::remove(log);
}

TEST(EasyEdaProReader, SymbolLookup) {
    const Map symbols = {{"sym", kPinSymbol}};
    struct Case {
        const char* name;
        std::string attrs;
        Map devices;
        size_t pinStrokes;
    };
    const Case cases[] = {
        {"own symbol", Attr("Symbol", "sym"), {}, 1},
        {"empty symbol falls back to device", Attr("Symbol", "") + Attr("Device", "dev"), {{"dev", "sym"}}, 1},
        {"device not in map", Attr("Device", "dev"), {{"other", "sym"}}, 0},
        {"uuid without a symbol text", Attr("Symbol", "missing"), {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sch::Sheet s =
            Load(Component("0", "0", c.attrs + Attr("Designator", "R1", "90", "210") + Attr("Name", "10k")), symbols,
                 c.devices);
        EXPECT_EQ(s.strokes.size(), 1 + c.pinStrokes);
        const auto ref = Texts(s, "refdes");
        ASSERT_EQ(ref.size(), 1u);
        EXPECT_EQ(ref[0]->text, "R1");
        const sch::Point at = Native(ref[0]->pos);
        EXPECT_NEAR(at.x, 90 * 0.254f, 1e-3f);
        EXPECT_NEAR(at.y, 210 * 0.254f, 1e-3f);
        EXPECT_FLOAT_EQ(ref[0]->size, 4.2519684f);
        const auto value = Texts(s, "value");
        ASSERT_EQ(value.size(), 1u);
        const sch::Point vat = Native(value[0]->pos);  // no position: the component's origin
        EXPECT_NEAR(vat.x, 100 * 0.254f, 1e-3f);
        EXPECT_NEAR(vat.y, 200 * 0.254f, 1e-3f);
        EXPECT_EQ(value[0]->color.b, 130);
    }
}

TEST(EasyEdaProReader, GlobalNetNameReplacesDesignatorAndName) {
    sch::Sheet s = Load(Component("0", "0", Attr("Global Net Name", "GND") + Attr("Designator", "U1") + Attr("Name", "x")));
    ASSERT_EQ(s.texts.size(), 1u);
    EXPECT_EQ(s.texts[0].kind, "net");
    EXPECT_EQ(s.texts[0].color.g, 136);
    s = Load(Component("0", "0", Attr("Global Net Name", "") + Attr("Designator", "U1") + Attr("Name", "x")));
    EXPECT_EQ(s.texts.size(), 2u);
}

// A value "={Key}" shows the component's attribute Key, else its device's; with neither, nothing.
TEST(EasyEdaProReader, ValuesNamingAnotherAttribute) {
    struct Case {
        const char* name;
        std::string attrs;
        std::vector<std::string> texts;
    };
    const sch::DeviceAttributes devices = {{"dev1", {{"Value", "100nF"}, {"Part", "={Part}"}}}};
    const Case cases[] = {
        {"from the component", Attr("Name", "={Value}") + Attr("Value", "10k"), {"10k"}},
        {"from the device", Attr("Name", "={Value}") + Attr("Device", "dev1"), {"100nF"}},
        {"the component first", Attr("Name", "={Value}") + Attr("Value", "1k") + Attr("Device", "dev1"), {"1k"}},
        {"found nowhere", Attr("Name", "={Missing}") + Attr("Device", "dev1") + Attr("Designator", "C1"), {"C1"}},
        {"a reference again", Attr("Name", "={Part}") + Attr("Device", "dev1"), {}},
        {"no device", Attr("Designator", "={Value}") + Attr("Device", "nodev"), {}},
        {"not a reference", Attr("Name", "={Value") + Attr("Value", "10k"), {"={Value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::SchDoc doc;
        ASSERT_TRUE(sch::LoadEasyEdaProCore(kAnchor + Component("0", "0", c.attrs), {}, {}, doc, devices));
        std::vector<std::string> texts;
        for (const auto& t : doc.sheets[0].texts) texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(EasyEdaProReader, MirrorAndRotation) {
    struct Case {
        const char* rot;
        const char* mirror;
        sch::Point stubEnd;  // local (11, 0) in sheet millimetres relative to the origin
    };
    const float u = 0.254f;
    const Case cases[] = {
        {"0", "0", {11 * u, 0}},
        {"90", "0", {0, 11 * u}},
        {"90", "1", {0, 11 * u}},   // turned, then mirrored about the vertical line
        {"0", "1", {-11 * u, 0}},
        {"0", "true", {11 * u, 0}},  // a JSON boolean is no mirror flag
        {"0", "0.5", {11 * u, 0}},   // truncates to 0
        {"180", "1", {11 * u, 0}},
        {"1e30", "0", {NAN, NAN}},  // huge angles stay finite
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rot) + " " + c.mirror);
        const sch::Sheet s = Load(Component(c.rot, c.mirror, Attr("Symbol", "sym")), {{"sym", kPinSymbol}});
        ASSERT_EQ(s.strokes.size(), 2u);
        const sch::Point end = Native(s.strokes[0].points[1]);  // symbols come before the wires
        if (std::isnan(c.stubEnd.x)) {
            EXPECT_TRUE(std::isfinite(end.x) && std::isfinite(end.y));
            continue;
        }
        EXPECT_NEAR(end.x - 100 * u, c.stubEnd.x, 1e-3f);
        EXPECT_NEAR(end.y - 200 * u, c.stubEnd.y, 1e-3f);
        EXPECT_NEAR(s.strokes[0].width, 0.34015748f, 1e-6f);
        EXPECT_EQ(s.strokes[0].color.r, 130);
    }
}

TEST(EasyEdaProReader, SymbolShapes) {
    const std::string sym =
        "[\"POLY\",\"a\",[0,0,10]]\n"              // one point: nothing
        "[\"POLY\",\"b\",[0,0,10,0,7]]\n"          // two points, odd number dropped
        "[\"RECT\",\"c\",0,0,10,10]\n"
        "[\"CIRCLE\",\"d\",0,0,5]\n"
        "[\"PIN\",\"z\",1,1,0,0,0,0]\n"            // zero length: dropped
        "[\"ATTR\",\"n1\",\"p\",\"NAME\",\"A\",0,null,4,0]\n"
        "[\"ATTR\",\"n2\",\"p\",\"NAME\",\"~\",0,true,0,0]\n"
        "[\"ATTR\",\"n3\",\"p\",\"NUMBER\",\"7\",0,false,0,0]\n"
        "[\"ATTR\",\"n4\",\"p\",\"NUMBER\",\"8\",0,0,0,0]\n"
        "[\"ATTR\",\"n5\",\"p\",\"Pin Type\",\"IN\",0,true,0,0]\n";
    const sch::Sheet s = Load(Component("0", "0", Attr("Symbol", "sym")), {{"sym", sym}});
    ASSERT_EQ(s.strokes.size(), 4u);  // poly, rect, circle, then the anchor wire
    EXPECT_EQ(s.strokes[0].points.size(), 2u);
    EXPECT_EQ(s.strokes[1].points.size(), 5u);
    EXPECT_EQ(s.strokes[2].points.size(), 25u);
    EXPECT_NEAR(s.strokes[0].width, 0.42519688f, 1e-6f);
    const auto pins = Texts(s, "pin");
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0]->text, "A");
    EXPECT_NEAR(Native(pins[0]->pos).x, 104 * 0.254f, 1e-3f);
    EXPECT_EQ(pins[1]->text, "8");
    EXPECT_FLOAT_EQ(pins[1]->size, 2.5511811f);
}

TEST(EasyEdaProReader, WiresTextsAndNetLabels) {
    const sch::Sheet s = Load(
        "[\"WIRE\",\"w\",[[0,0,10,0,20,0],[1,2,3],[0,10,0,20]]]\n"
        "[\"TEXT\",\"t\",5,5,0,\"line1\\n\\r\\tline2\"]\n"
        "[\"TEXT\",\"t\",5,5,0,\"\"]\n" +
        Attr("Net Name", "SHEETNET", "10", "10", "") + Attr("Net Name", "CHILD", "10", "10") +
        Attr("NET", "VCC", "20", "20", "e9") + R"(["ATTR","a","","netLabel","ROT180",null,1,30,30,180])" "\n" +
        R"(["ATTR","a","","Global Net Name","ROT270",null,1,30,30,270])" "\n" +
        R"(["ATTR","a","","Net Name","NOWHERE"])" "\n");
    ASSERT_EQ(s.strokes.size(), 3u);
    EXPECT_NEAR(Native(s.strokes[1].points[1]).x, 10 * 0.254f, 1e-3f);
    EXPECT_EQ(s.strokes[1].color.g, 136);
    ASSERT_EQ(Texts(s, "plain").size(), 1u);
    EXPECT_EQ(Texts(s, "plain")[0]->text, "line1 line2");
    const auto nets = Texts(s, "net");
    ASSERT_EQ(nets.size(), 5u);
    EXPECT_EQ(nets[0]->text, "SHEETNET");
    EXPECT_EQ(nets[1]->text, "VCC");
    EXPECT_FLOAT_EQ(nets[2]->rotation, 0);   // 180 made readable
    EXPECT_FLOAT_EQ(nets[3]->rotation, 90);  // 270 made readable
    EXPECT_FLOAT_EQ(nets[0]->size, 3.4015751f);
    // A label without a position lands at the coordinate origin, which widens the box; on the right
    // the box ends where "ROT180", turned readable at (30, 30), ends: 3.779 ems of 1.2 mm.
    EXPECT_NEAR(Native(nets[4]->pos).x, 0, 1e-3f);
    EXPECT_NEAR(s.width, (254 + 30 * 0.254f + 3.779f * 1.1f * 1.2f + 10) * k, 0.05f);
}

TEST(EasyEdaProReader, HostileLinesAreSkipped) {
    std::string deep = "[\"TEXT\",\"t\",0,0,0,\"x\"," + std::string(100000, '[') + "\n";
    const auto start = std::chrono::steady_clock::now();
    const sch::Sheet s = Load(deep + "[\"TEXT\",\"t\",0,0,0,\"kept\"]\n[\"TEXT\",\"t\",1e999,-1e999,0,\"inf\"]\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(s.texts.size(), 2u);
    EXPECT_EQ(s.texts[0].text, "kept");
    EXPECT_NEAR(Native(s.texts[1].pos).x, 0, 1e-3f);  // non-finite numbers read as 0
}

void LoadLargeSymbolPlacedManyTimes() {
    std::string points;
    for (int i = 0; i < 200000; ++i) points += "1,2,";
    const Map symbols{{"big", "[\"POLY\",\"p\",[" + points + "1,2]]\n"}};
    std::string sheet;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = "c" + std::to_string(i);
        sheet += "[\"COMPONENT\",\"" + id + "\",\"U\",0,0,0,0,{},0]\n" + Attr("Symbol", "big", "null", "null", id);
    }
    const std::string log = readercheck::TempPath("eep_placed.log");
    flog_init(log);
    sch::SchDoc doc;
    if (!sch::LoadEasyEdaProCore(sheet, symbols, {}, doc) || doc.sheets.at(0).strokes.empty()) std::abort();
    // The log counts the placements left out.
    const std::string said = readercheck::ReadFile(log);
    size_t leftOut = 0;
    const size_t at = said.find("EasyEDA Pro: symbol drawing limit reached (");
    if (at == std::string::npos || std::sscanf(said.c_str() + said.find("): ", at), "): %zu of 2000 placed", &leftOut) != 1 ||
        leftOut != 2000 - doc.sheets[0].strokes.size())
        std::abort();
}

TEST(EasyEdaProReader, LargeSymbolPlacedManyTimesStaysBounded) {
    EXPECT_TRUE(readercheck::FinishesWithin(60, rlim_t{1} << 30, LoadLargeSymbolPlacedManyTimes));
}

// Kept records are paid at what their parsed values hold, not at their line bytes: 100,000 short
// wire lines (4 MiB of text, within what their bytes alone would allow) hold more than the budget
// once parsed, so the reader keeps what fits and says the rest is left out.
TEST(EasyEdaProReader, RecordBudgetCountsParsedValues) {
    const std::string log = readercheck::TempPath("eep_records.log");
    flog_init(log);
    const size_t wires = 100000;
    std::string sheet;
    for (size_t i = 0; i < wires; ++i) sheet += R"(["WIRE","e)" + std::to_string(i) + R"(",[[0,0,10,0]],"st6",0])" "\n";
    ASSERT_LT(sheet.size(), size_t{5} << 20);
    const sch::Sheet s = Load(sheet);
    EXPECT_GT(s.strokes.size(), wires / 4);
    EXPECT_LT(s.strokes.size(), wires);
    // The sheet is cut at a line, and the log says how many of its lines were left out.
    const std::string said = readercheck::ReadFile(log);
    const size_t at = said.find("EasyEDA Pro: record limit reached (128 MiB): ");
    ASSERT_NE(at, std::string::npos) << said;
    size_t leftOut = 0;
    ASSERT_EQ(std::sscanf(said.c_str() + at, "EasyEDA Pro: record limit reached (128 MiB): %zu of the sheet's 100001 lines",
                          &leftOut), 1) << said;
    EXPECT_EQ(leftOut, wires + 1 - s.strokes.size());
    std::filesystem::remove(log);
    flog_init("");
}

// A symbol the record budget runs out in is left out whole, not drawn in part; symbols parsed before
// it are drawn at every placement, and the log counts the symbols left out.
TEST(EasyEdaProReader, RecordBudgetLeavesOutASymbolWhole) {
    const std::string log = readercheck::TempPath("eep_symbols.log");
    flog_init(log);
    std::string big;
    for (int i = 0; i < 150000; ++i) big += R"(["PIN","p",1,1,1,0,10,0])" "\n";
    std::string sheet;
    for (const char* id : {"c1", "c2", "c3"}) {
        sheet += std::string(R"(["COMPONENT",")") + id + R"(","U",0,0,0,0,{},0])" "\n" +
                 Attr("Symbol", std::string(id) == "c2" ? "big" : "small", "null", "null", id);
    }
    const sch::Sheet s = Load(sheet, {{"small", R"(["RECT","r",0,0,10,10])"}, {"big", big}});
    EXPECT_EQ(s.strokes.size(), 3u);  // the anchor and the small symbol twice
    EXPECT_NE(readercheck::ReadFile(log).find(
                  "EasyEDA Pro: record limit reached (128 MiB): 0 of the sheet's 7 lines and 1 of its 2 symbols are left out"),
              std::string::npos)
        << readercheck::ReadFile(log);
    std::filesystem::remove(log);
    flog_init("");
}

TEST(EasyEdaProReader, TraceLines) {
    // The switch is read once per process, so the trace runs in a child with the variable set.
    if (!std::getenv("KVD_SCH_TRACE")) {
        const std::string err = readercheck::TempPath("trace.txt");
        int status = 0;
        readercheck::Run("KVD_SCH_TRACE=1 '" + ::testing::internal::GetArgvs()[0] +
                             "' --gtest_filter=EasyEdaProReader.TraceLines >/dev/null 2>'" + err + "'",
                         status);
        const std::string trace = readercheck::ReadFile(err);
        std::filesystem::remove(err);
        EXPECT_EQ(status, 0);
        EXPECT_NE(trace.find("[TRACE] symbol 'U7' rot=90 mirror=1 origin=(25.4,50.8)"), std::string::npos) << trace;
        EXPECT_NE(trace.find("  POLY 1 pts -> DROPPED(<2)"), std::string::npos);
        EXPECT_NE(trace.find("  RECT (0,0)-(10,10)"), std::string::npos);
        EXPECT_NE(trace.find("  PIN id=z raw(x=0 y=0 len=0 rot=0) stub local(0,0)->(0,0) ** ZERO-LEN, DROPPED **"),
                  std::string::npos);
        EXPECT_NE(trace.find("  [U7] totals: 1 poly, 1 rect, 0 circ, 2 pin (1 dropped)"), std::string::npos);
        return;
    }
    const std::string sym = "[\"POLY\",\"a\",[0,0]]\n[\"RECT\",\"c\",0,0,10,10]\n[\"PIN\",\"z\",1,1,0,0,0,0]\n" +
                            kPinSymbol;
    Load(Component("90", "1", Attr("Symbol", "sym") + Attr("Designator", "U7")), {{"sym", sym}});
}

}  // namespace
