// KiCad reader on small schematics written here: symbol transforms, arcs and circles, widths and
// font sizes, library look-up, hidden texts, units, and hostile files under a time and memory limit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "flog.h"
#include "kit/kit.h"
#include "large_schematics.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

const ScratchDir& Dir() {
    static ScratchDir dir("kicad_test");
    return dir;
}

std::string WriteFile(const std::string& name, const std::string& text) {
    const fs::path p = Dir().path / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// A wire from (0, 0) to (100, 100) fixes the page box, so every point maps back to millimetres.
const char* kFrame = "(wire (pts (xy 0 0) (xy 100 100)))";

std::string Sch(const std::string& libs, const std::string& body, bool frame = true) {
    return "(kicad_sch (version 20231120) (generator eeschema)\n(lib_symbols " + libs + ")\n" + body +
           (frame ? kFrame : "") + ")\n";
}

sch::Point Mm(sch::Point pt) { return {pt.x / sch::kPtPerMm - 5, 105 - pt.y / sch::kPtPerMm}; }

// The middle of a text's estimated box in schematic millimetres; the baseline runs along the box's
// bottom, the box is as high as the font size.
sch::Point Middle(const sch::TextItem& t) {
    const sch::Point p = Mm(t.pos);
    const float h = t.size / sch::kPtPerMm, w = sch::LineWidthEm(t.text) * h;
    const float a = t.rotation * sch::kDegToRad;
    return {p.x + w / 2 * std::cos(a) - h / 2 * std::sin(a), p.y - w / 2 * std::sin(a) - h / 2 * std::cos(a)};
}

// Half the estimated width of a text in millimetres.
float HalfWidthMm(const char* text, float sizeMm = 1.27f) { return sch::LineWidthEm(text) * sizeMm / 2; }

bool Load(const std::string& text, sch::SchDoc& doc) { return sch::LoadKicadSch(WriteFile("t.kicad_sch", text), doc); }

sch::Sheet LoadSheet(const std::string& text) {
    sch::SchDoc doc;
    EXPECT_TRUE(Load(text, doc));
    EXPECT_EQ(doc.sheets.size(), 1u);
    return doc.sheets.empty() ? sch::Sheet{} : std::move(doc.sheets[0]);
}

// The strokes other than the framing wire.
std::vector<sch::Stroke> SymbolStrokes(const sch::Sheet& s) {
    return {s.strokes.begin(), s.strokes.end() - 1};
}

const std::string kLine01 = "(symbol \"L:T\" (symbol \"T_1_1\" (polyline (pts (xy 0 0) (xy 0 1)))))";
const std::string kLine10 = "(symbol \"L:T\" (symbol \"T_1_1\" (polyline (pts (xy 0 0) (xy 1 0)))))";

TEST(Kicad, SymbolTransforms) {
    struct Case {
        const char* name;
        const std::string& lib;
        const char* placement;
        sch::Point want;
    };
    const Case cases[] = {
        {"angle 0", kLine01, "(at 10 20 0)", {10, 19}},
        {"mirror x", kLine01, "(at 10 20 0) (mirror x)", {10, 21}},
        {"mirror y", kLine10, "(at 10 20 0) (mirror y)", {9, 20}},
        {"angle 90, x axis", kLine10, "(at 10 20 90)", {10, 19}},
        {"angle 90, y axis", kLine01, "(at 10 20 90)", {9, 20}},
        {"angle 180", kLine01, "(at 10 20 180)", {10, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sch::Sheet s = LoadSheet(Sch(c.lib, std::string("(symbol (lib_id \"L:T\") ") + c.placement + ")"));
        const auto strokes = SymbolStrokes(s);
        ASSERT_EQ(strokes.size(), 1u);
        ASSERT_EQ(strokes[0].points.size(), 2u);
        EXPECT_NEAR(Mm(strokes[0].points[0]).x, 10, 1e-3);
        EXPECT_NEAR(Mm(strokes[0].points[0]).y, 20, 1e-3);
        EXPECT_NEAR(Mm(strokes[0].points[1]).x, c.want.x, 1e-3);
        EXPECT_NEAR(Mm(strokes[0].points[1]).y, c.want.y, 1e-3);
        EXPECT_EQ(strokes[0].color.r, 130);
    }
}

TEST(Kicad, ShapesAndWidths) {
    const std::string lib =
        "(symbol \"L:S\" (symbol \"S_1_1\""
        " (arc (start 1 0) (mid 0 1) (end -1 0) (stroke (width 0)))"       // half circle, ccw
        " (arc (start -1 0) (mid 0 1) (end 1 0))"                          // same half, clockwise
        " (arc (start 0 0) (mid 1 1) (end 2 2) (stroke (width 0.5)))"      // collinear
        " (circle (center 0 0) (radius 2))"
        " (rectangle (start 0 0) (end 2 1))"
        " (rectangle (start 0 0))"                                         // needs an end
        " (pin passive line (at 0 0 90) (length 5))"
        " (pin passive line (at 0 0 0))"
        " (polyline (pts (xy 0 0)))))";                                   // too small to draw
    const sch::Sheet s = LoadSheet(Sch(lib, "(symbol (lib_id \"L:S\") (at 50 50 0))"));
    // Kinds come in a fixed order: rectangles, circles, arcs, pins (polylines first, none here).
    const auto st = SymbolStrokes(s);
    ASSERT_EQ(st.size(), 7u);
    EXPECT_EQ(st[0].points.size(), 5u);
    EXPECT_NEAR(st[0].width, 0.4251969f, 1e-6);  // no stroke list: 0.15 mm
    EXPECT_EQ(st[1].points.size(), 25u);
    EXPECT_NEAR(Mm(st[1].points[6]).y, 48, 1e-3);  // a quarter turn up is y - r on the sheet
    EXPECT_EQ(st[2].points.size(), 16u);           // N = 15 for half a turn
    EXPECT_NEAR(st[2].width, 0.34015748f, 1e-6);  // width 0 is drawn at 0.12 mm
    EXPECT_NEAR(Mm(st[2].points.front()).x, 51, 1e-3);
    EXPECT_NEAR(Mm(st[2].points.back()).x, 49, 1e-3);
    EXPECT_NEAR(Mm(st[3].points.front()).x, 51, 1e-3);  // clockwise runs from the end point
    EXPECT_NEAR(Mm(st[3].points.back()).x, 49, 1e-3);
    EXPECT_LT(Mm(st[3].points[8]).y, 50);  // through the mid point, above (library y is up)
    EXPECT_EQ(st[4].points.size(), 2u);
    EXPECT_NEAR(st[4].width, 0.5f * sch::kPtPerMm, 1e-5);
    EXPECT_NEAR(Mm(st[5].points[1]).y, 45, 1e-3);     // pin at 90 degrees, length 5
    EXPECT_NEAR(Mm(st[6].points[1]).x, 52.54, 1e-3);  // default length 2.54
    EXPECT_NEAR(st[6].width, 0.4251969f, 1e-6);
    EXPECT_NEAR(s.strokes.back().width, 0.4251969f, 1e-6);  // wires are 0.15 mm
    EXPECT_EQ(s.strokes.back().color.g, 120);
}

TEST(Kicad, LibraryLookupAndUnits) {
    const std::string libs =
        "(symbol \"Device:R\" (symbol \"R_0_1\" (polyline (pts (xy 0 0) (xy 0 1)))))"
        "(symbol \"Other:R_2\" (symbol \"R_0_1\" (polyline (pts (xy 0 0) (xy 0 2)))))"  // same base, later
        "(symbol \"Device:X\" (symbol \"X_1_1\" (polyline (pts (xy 0 0) (xy 0 3)))))"
        "(symbol \"U\" (symbol \"U_0_1\" (polyline (pts (xy 0 0) (xy 1 0))))"
        "  (symbol \"U_1_1\" (polyline (pts (xy 0 0) (xy 2 0))))"
        "  (symbol \"U_2_1\" (polyline (pts (xy 0 0) (xy 3 0))))"
        "  (symbol \"U_2_2\" (polyline (pts (xy 0 0) (xy 4 0))))"
        "  (polyline (pts (xy 0 0) (xy 5 0))))";
    struct Case {
        const char* name;
        const char* placed;
        std::vector<float> lengths;  // of each symbol stroke, in mm
    };
    const Case cases[] = {
        {"exact", "(lib_id \"Device:R\")", {1}},
        {"base name, later wins", "(lib_id \"Lib:R_7\")", {2}},
        {"lib_name first", "(lib_id \"Device:R\") (lib_name \"Device:X\")", {3}},
        {"unknown lib_name falls back", "(lib_id \"Device:R\") (lib_name \"Nope\")", {1}},
        {"unit 1 by default", "(lib_id \"U\")", {1, 2, 5}},
        {"unit 2", "(lib_id \"U\") (unit 2)", {1, 3, 5}},
        {"unit 2, body style 2", "(lib_id \"U\") (unit 2) (convert 2)", {4, 5}},
        {"unknown symbol", "(lib_id \"Nope:Z\")", {}},
        {"digits without an underscore stay", "(lib_id \"Lib:R2\")", {}},
        {"no library prefix", "(lib_id \"R_12\")", {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sch::Sheet s = LoadSheet(Sch(libs, std::string("(symbol ") + c.placed + " (at 50 50 0))"));
        const auto st = SymbolStrokes(s);
        std::vector<float> lengths;
        for (const sch::Stroke& k : st)
            lengths.push_back(std::round(std::hypot(Mm(k.points[1]).x - 50, Mm(k.points[1]).y - 50)));
        EXPECT_EQ(lengths, c.lengths);
    }
    // Without lib_id a placement adds nothing at all, not even its texts.
    const sch::Sheet none = LoadSheet(Sch(libs, "(symbol (at 1 1 0) (property \"Reference\" \"R9\" (at 1 1 0)))"));
    EXPECT_EQ(none.strokes.size(), 1u);
    EXPECT_TRUE(none.texts.empty());
}

TEST(Kicad, PropertiesAndLabels) {
    const std::string body =
        "(symbol (lib_id \"Nope:Z\") (at 50 50 0)"
        " (property \"Reference\" \"R1\" (at 10 20 90) (effects (font (size 2.54 2.54))))"
        " (property \"Value\" \"10k\" (at 11 21 180))"
        " (property \"Footprint\" \"FP\" (at 1 1 0))"
        " (property \"Reference\" \"\" (at 1 1 0))"
        " (property \"Reference\" \"#PWR01\" (at 1 1 0) (effects (font (size 1 1)) hide))"
        " (property \"Reference\" \"#PWR02\" (at 1 1 0) (effects (font (size 1 1)) (hide yes)))"
        " (property \"Reference\" \"#PWR03\" (at 1 1 0) (hide yes))"
        " (property \"Value\" \"hide\" (at 1 1 0))"
        " (property \"Value\" \"SHOWN\" (at 12 22 0) (effects (font (size 1 1)) (hide no))))"
        "(label \"late\" (at 30 40 270))"
        "(global_label \"glob\" (at 31 41 0))"
        "(label \"\" (at 1 1 0))"
        "(label \"origin\" (effects (justify left)))";
    const sch::Sheet s = LoadSheet(Sch("", body));
    struct Want {
        const char* text;
        const char* kind;
        float x, y, size, rotation;  // x, y: the middle of its box, the anchor when centred
        int red, blue;
    };
    const Want want[] = {
        {"R1", "refdes", 10, 20, 7.2f, 90, 0, 0},
        {"10k", "value", 11, 21, 3.6f, 0, 0, 130},
        {"SHOWN", "value", 12, 22, 1 * sch::kPtPerMm, 0, 0, 130},
        {"glob", "net", 31, 41, 3.6f, 0, 20, 20},  // global labels come first
        {"late", "net", 30, 40, 3.6f, 90, 20, 20},
        {"origin", "net", HalfWidthMm("origin"), 0, 3.6f, 0, 20, 20},
    };
    ASSERT_EQ(s.texts.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].text);
        const sch::TextItem& t = s.texts[i];
        EXPECT_EQ(t.text, want[i].text);
        EXPECT_EQ(t.kind, want[i].kind);
        EXPECT_NEAR(Middle(t).x, want[i].x, 1e-3);
        EXPECT_NEAR(Middle(t).y, want[i].y, 1e-3);
        EXPECT_NEAR(t.size, want[i].size, 1e-3);
        EXPECT_NEAR(t.rotation, want[i].rotation, 1e-3);
        EXPECT_EQ(t.color.r, want[i].red);
        EXPECT_EQ(t.color.b, want[i].blue);
    }
}

// KiCad centres a text in its box, justified about the anchor (centred by default). A field's box
// turns and mirrors with its symbol while the text stays horizontal or vertical; a label's box
// follows its readable angle.
TEST(Kicad, TextsSitInTheirJustifiedBox) {
    const float w = HalfWidthMm("R4"), h = 0.635f;
    struct Case {
        const char* name;
        std::string symbol;  // at and mirror of the placed symbol
        std::string text;    // at and effects of the field, or a whole label
        float rotation, x, y;
    };
    const Case cases[] = {
        {"vertical field on a turned symbol reads horizontal", "(at 50 40 90)", "(at 50 40 90)", 0, 50, 40},
        {"horizontal field on a turned symbol reads upwards", "(at 50 40 270)", "(at 50 40 0)", 90, 50, 40},
        {"right-justified vertical field ends at the anchor", "(at 50 40 0)",
         "(at 50 40 90) (effects (justify right))", 90, 50, 40 + w},
        {"left-justified vertical field starts at the anchor", "(at 50 40 0)",
         "(at 50 40 90) (effects (justify left))", 90, 50, 40 - w},
        {"left-justified field on a turned symbol runs upwards", "(at 50 40 90)",
         "(at 50 40 0) (effects (justify left))", 90, 50, 40 - w},
        {"a mirrored symbol swaps left and right", "(at 50 40 0) (mirror y)",
         "(at 50 40 0) (effects (justify left))", 0, 50 - w, 40},
        {"top-justified field hangs below the anchor", "(at 50 40 0)",
         "(at 50 40 0) (effects (font (size 1.27 1.27)) (justify left top))", 0, 50 + w, 40 + h},
        {"label turned by 180 degrees ends at its anchor", "",
         "(label \"R4\" (at 50 40 180) (effects (justify right bottom)))", 0, 50 - w, 40 - h},
        {"label turned by 270 degrees runs down to its anchor", "",
         "(label \"R4\" (at 50 40 270) (effects (justify right)))", 90, 50, 40 + w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = c.symbol.empty() ? c.text
                                                  : "(symbol (lib_id \"Nope:Z\") " + c.symbol +
                                                        " (property \"Reference\" \"R4\" " + c.text + "))";
        const sch::Sheet s = LoadSheet(Sch("", body));
        ASSERT_EQ(s.texts.size(), 1u);
        EXPECT_NEAR(s.texts[0].rotation, c.rotation, 1e-3);
        EXPECT_NEAR(Middle(s.texts[0]).x, c.x, 1e-3);
        EXPECT_NEAR(Middle(s.texts[0]).y, c.y, 1e-3);
    }
}

TEST(Kicad, PageBox) {
    // Nothing drawable: the blank 297 x 210 mm box plus margins.
    sch::SchDoc doc;
    ASSERT_TRUE(Load("(kicad_sch (version 1))", doc));
    EXPECT_EQ(doc.format, "kicad");
    EXPECT_NEAR(doc.sheets[0].width, 870.24f, 0.01f);
    EXPECT_NEAR(doc.sheets[0].height, 623.62f, 0.01f);
    EXPECT_EQ(doc.sheets[0].name, "Schematic");
    // A wire of one point is not drawn but widens the page.
    const sch::Sheet s = LoadSheet(Sch("", "(wire (pts (xy 200 0)))"));
    EXPECT_EQ(s.strokes.size(), 1u);
    EXPECT_NEAR(s.width, 210 * sch::kPtPerMm, 0.01f);
    // A text widens the page by its estimated box (Helvetica's widths with a tenth to spare: 6.334
    // ems for these letters), so the page border does not cut it off.
    // Glyph tops count too: 1.27 mm up from the baseline, which is leftwards for a turned text.
    const sch::Sheet t =
        LoadSheet(Sch("", "(label \"ABCDEFGHIJ\" (at 200 50 0) (effects (justify left bottom)))"
                          "(label \"ABCDEFGHIJ\" (at 50 100 90) (effects (justify left bottom)))",
                      false));
    EXPECT_NEAR(t.width, (200 + 6.334f * 1.1f * 1.27f - 48.73f + 10) * sch::kPtPerMm, 0.01f);
    EXPECT_NEAR(t.height, (100 - 48.73f + 10) * sch::kPtPerMm, 0.01f);
}

// One item far beyond any real drawing is left out (logged once for the sheet); the rest converts as
// it would without it, at its normal size, and the writer takes it.
TEST(Kicad, FarItemsAreLeftOut) {
    const std::string rest = "(wire (pts (xy 10 10) (xy 60 40)))(label \"NET1\" (at 20 20 0))";
    const sch::Sheet plain = LoadSheet(Sch("", rest, false));
    struct Case {
        const char* name;
        std::string far;
    };
    const Case cases[] = {
        {"wire at x = 3e38", "(wire (pts (xy 3e38 10) (xy 3e38 20)))"},
        {"wire from -2e38 to 2e38", "(wire (pts (xy -2e38 10) (xy 2e38 10)))"},
        {"label 200 m out", "(label \"FAR\" (at 0 -200000 0))"},
    };
    const ScratchDir logDir("kicad_far_log");
    flog_init(logDir.path / "test.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(logDir.path / "test.log");
        sch::SchDoc doc;
        ASSERT_TRUE(Load(Sch("", c.far + rest, false), doc));
        const sch::Sheet& s = doc.sheets.at(0);
        EXPECT_FLOAT_EQ(s.width, plain.width);
        EXPECT_FLOAT_EQ(s.height, plain.height);
        ASSERT_EQ(s.strokes.size(), plain.strokes.size());
        EXPECT_FLOAT_EQ(s.strokes[0].points[0].x, plain.strokes[0].points[0].x);
        EXPECT_FLOAT_EQ(s.strokes[0].points[0].y, plain.strokes[0].points[0].y);
        ASSERT_EQ(s.texts.size(), plain.texts.size());
        EXPECT_EQ(s.texts[0].text, "NET1");
        const std::string log = ReadFile(logDir.path / "test.log");
        EXPECT_NE(log.find("sheet 1: 1 items left out, farther from the origin than any real drawing"),
                  std::string::npos) << log;
        int pages = 0;
        EXPECT_NE(readercheck::ConvertAndRead(doc, pages).find("NET1"), std::string::npos);
        EXPECT_EQ(pages, 1);
    }
    flog_init("");
}

TEST(Kicad, Failures) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"wrong root", "(kicad_pcb (version 1))"},
        {"unbalanced", "(kicad_sch (symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::SchDoc doc;
        EXPECT_FALSE(Load(c.text, doc));
        EXPECT_TRUE(doc.sheets.empty());
        EXPECT_TRUE(doc.format.empty());
    }
}

// Deep lists that draw nothing cost ten times their size as a tree, more than a file may: the load
// stops at the tree budget and says so, instead of building the whole tree.
TEST(Kicad, DeepListsStopAtTheTreeBudget) {
    const ScratchDir dir("kicad_deep_lists");
    const std::string path = (dir.path / "deep.kicad_sch").string();
    ASSERT_TRUE(large_schematics::KicadDeepLists(path, 1500, 500));
    flog_init(dir.path / "test.log");
    sch::SchDoc doc;
    EXPECT_FALSE(sch::LoadKicadSch(path, doc));
    EXPECT_TRUE(doc.sheets.empty());
    const std::string log = ReadFile(dir.path / "test.log");
    EXPECT_NE(log.find("KiCad parse failed: tree too large"), std::string::npos) << log;
    flog_init("");
}

TEST(Kicad, HostileInputs) {
    fs::create_directories(Dir().path / "dir.kicad_sch");
    struct Case {
        const char* name;
        std::string path;
        bool ok;
    };
    const std::string sym = "(symbol \"L:T\" (symbol \"T_1_1\" (polyline (pts (xy 0 0) (xy 0 1)))))";
    // Points near the float limit lie far beyond any drawing: they are left out, the page stays finite.
    const std::string huge = "(symbol \"L:T\" (symbol \"T_1_1\" (arc (start 3e38 0) (mid 0 3e38) (end -3e38 0))"
                             " (circle (center 3e38 0) (radius 3e38)) (polyline (pts (xy 0 0) (xy 0 1)))))";
    // 2,000 placements of a symbol of 1,000 circles ask for 50 million points.
    std::string many = "(symbol \"L:M\"";
    for (int i = 0; i < 1000; ++i) many += " (circle (center 0 0) (radius 1))";
    many += ")";
    std::string placements;
    for (int i = 0; i < 2000; ++i) placements += "(symbol (lib_id \"L:M\") (at 1 1 0))";
    const Case cases[] = {
        {"a symbol placed over and over", WriteFile("many.kicad_sch", Sch(many, placements)), true},
        {"100,000 open brackets", WriteFile("deep.kicad_sch", std::string(100000, '(')), false},
        {"directory", (Dir().path / "dir.kicad_sch").string(), false},
        {"nan coordinates",
         WriteFile("nan.kicad_sch", Sch(sym, "(symbol (lib_id \"L:T\") (at nan inf 0))"
                                             "(wire (pts (xy nan 1) (xy -inf 2)))(label \"n\" (at nan nan nan))")),
         true},
        {"huge angle", WriteFile("angle.kicad_sch", Sch(sym, "(symbol (lib_id \"L:T\") (at 1 1 1e30))"
                                                             "(label \"a\" (at 1 1 1e30))")),
         true},
        {"huge coordinates", WriteFile("huge.kicad_sch", Sch(huge, "(symbol (lib_id \"L:T\") (at 3e38 3e38 45))")),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(readercheck::FinishesWithin(60, 1ull << 30, [&] {
            sch::SchDoc doc;
            const bool ok = sch::LoadKicadSch(c.path, doc);
            if (ok != c.ok) _exit(2);
            size_t points = 0;
            for (const sch::Sheet& s : doc.sheets)
                for (const sch::Stroke& k : s.strokes) points += k.points.size();
            // Symbols draw within the budget every reader has for a file of that size.
            std::error_code ec;
            const uintmax_t bytes = std::filesystem::file_size(c.path, ec);
            if (points * sizeof(sch::Point) > sch::kSymbolBudget.bytesFor(ec ? 0 : bytes) + 2 * sizeof(sch::Point)) _exit(6);
            for (const sch::Sheet& s : doc.sheets) {
                if (!std::isfinite(s.width) || !std::isfinite(s.height)) _exit(3);
                for (const sch::Stroke& k : s.strokes)
                    for (const sch::Point& p : k.points)
                        if (!std::isfinite(p.x) || !std::isfinite(p.y)) _exit(4);
                for (const sch::TextItem& t : s.texts)
                    if (!std::isfinite(t.pos.x) || !std::isfinite(t.pos.y) || !std::isfinite(t.rotation)) _exit(5);
            }
        }));
    }
}

}  // namespace
