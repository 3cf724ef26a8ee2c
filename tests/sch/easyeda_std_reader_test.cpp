// EasyEDA standard reader on small inline documents: root selection, each shape kind, the component
// transform, path reading, malformed numbers and the logged parse errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "flog.h"
#include "containers/jsondoc.h"
#include "sch.h"
#include "test_files.h"

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A sheet document whose first shape is a wire from (-1000, -1000) to (1000, 1000), so the box is
// known and page points can be turned back into native units.
std::string Doc(const std::vector<std::string>& shapes, bool anchor = true) {
    std::string out = "{\"shape\": [";
    if (anchor) out += "\"W~-1000 -1000 1000 1000~#008800~0\",";
    for (const std::string& s : shapes) out += JsonString(s) + ",";
    return out + "]}";
}

// When ok is false, sheet and strokes stay default-constructed.
struct Loaded {
    bool ok = false;
    sch::Sheet sheet;
    std::vector<sch::Stroke> strokes;  // without the anchor
};

// The EXPECTs here report against the calling test. The first stroke is dropped as the anchor only
// when an anchor was written, which relies on the reader emitting shapes in document order.
Loaded Load(const std::vector<std::string>& shapes, bool anchor = true) {
    Loaded l;
    sch::SchDoc doc;
    l.ok = sch::LoadEasyEdaStd(Doc(shapes, anchor), doc);
    if (!l.ok) return l;
    EXPECT_EQ(doc.format, "easyeda_std");
    EXPECT_EQ(doc.sheets.size(), 1u);
    l.sheet = doc.sheets.at(0);
    l.strokes.assign(l.sheet.strokes.begin() + (anchor && !l.sheet.strokes.empty() ? 1 : 0), l.sheet.strokes.end());
    return l;
}

// Page point back to native units under the anchor's box.
sch::Point Native(sch::Point p) { return {p.x / 0.72f - 20 - 1000, 1000 + 20 - p.y / 0.72f}; }

// Maps every stroke point through Native, so expectations can be written in the source's own
// units.
std::vector<sch::Point> NativePoints(const sch::Stroke& s) {
    std::vector<sch::Point> out;
    for (const sch::Point& p : s.points) out.push_back(Native(p));
    return out;
}

// The tolerance is 0.01 native units. A size mismatch returns from this helper only, and the
// calling test carries on.
void ExpectPoints(const std::vector<sch::Point>& got, const std::vector<sch::Point>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 0.01) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 0.01) << "point " << i;
    }
}

// A successful load names the sheet "Schematic" and leaves source empty. A failing load must leave
// sheets and format untouched.
TEST(EasyEdaStd, RootSelection) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        size_t strokes;
    };
    const Case cases[] = {
        {"first sheet only",
         R"({"schematics": [{"dataStr": {"shape": ["W~0 0 10 10"]}}, {"dataStr": {"shape": ["W~0 0 5 5", "W~1 1 2 2"]}}]})",
         true, 1},
        {"sheet file form", R"({"shape": ["W~0 0 10 10", "J~0~0~1"]})", true, 2},
        {"dataStr as a string falls back to the root shape",
         R"({"schematics": [{"dataStr": "{\"shape\": []}"}], "shape": ["W~0 0 1 1"]})", true, 1},
        {"dataStr as a string without a root shape", R"({"schematics": [{"dataStr": "{}"}]})", false, 0},
        {"empty schematics", R"({"schematics": []})", false, 0},
        {"first sheet wins even without shape", R"({"schematics": [{"dataStr": {}}], "shape": ["W~0 0 1 1"]})",
         false, 0},
        {"shape not an array", R"({"shape": {}})", false, 0},
        {"root not an object", R"([{"shape": []}])", false, 0},
        {"not JSON", "shape: W~0 0 1 1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::SchDoc doc;
        EXPECT_EQ(sch::LoadEasyEdaStd(c.text, doc), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(doc.sheets.empty());
            EXPECT_TRUE(doc.format.empty());
            continue;
        }
        // Only the first schematics entry is read, so the expected stroke count comes from that
        // entry alone.
        ASSERT_EQ(doc.sheets.size(), 1u);
        EXPECT_EQ(doc.sheets[0].name, "Schematic");
        EXPECT_TRUE(doc.source.empty());
        EXPECT_EQ(doc.sheets[0].strokes.size(), c.strokes);
    }
}

// Shapes that draw nothing leave the blank page: 1000 by 800 units plus the margin.
TEST(EasyEdaStd, NothingDrawnGivesTheBlankPage) {
    // The blank page is (1000 + 2·20) · 0.72 = 748.8 by (800 + 2·20) · 0.72 = 604.8 points. Each
    // list mixes shapes the reader draws nothing for with ones too short, empty or text-only ("."
    // and "?") to draw.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"X~1~2", "A~M 0 0 A 1 1 0 0 1 5 5", "T~L~1~2~0~#000~~~~~~comment~free~1"},
        {"LIB~1~2~3~4~5~6~7~8", "N~1~2~3~4", "J~1~2", "W~", "W~5", "F~a^^b", "F~^^^^~~1~1"},
        {"LIB~0~0~~~0~id~~~0#@$T~P~1~2~3~4~5~6~7~8~9~10", "LIB~0~0~~~0~id~~~0#@$R~1~2~3~4~5",
         "LIB~0~0~~~0~id~~~0#@$E~1~2~3", "LIB~0~0~~~0~id~~~0#@$P~show^^0~0", "LIB~0~0~~~0~id~~~0#@$PL~",
         "LIB~0~0~~~0~id~~~0#@$PL~5 5", "LIB~0~0~~~0~id~~~0#@$A~M 0 0 L 5 5",
         "LIB~0~0~~~0~id~~~0#@$T~P~1~2~3~4~5~6~7~8~9~10~.", "LIB~0~0~~~0~id~~~0#@$T~P~1~2~3~4~5~6~7~8~9~10~?",
         "LIB~0~0~~~0~id~~~0#@$T~P~1~2~3~4~5~6~7~8~9~10~"},
    };
    for (const auto& shapes : cases) {
        SCOPED_TRACE(shapes.empty() ? "empty" : shapes[0]);
        // Without the anchor, the box comes from these shapes alone, so the default page size must
        // appear.
        const Loaded l = Load(shapes, false);
        ASSERT_TRUE(l.ok);
        EXPECT_TRUE(l.sheet.strokes.empty());
        EXPECT_TRUE(l.sheet.texts.empty());
        EXPECT_NEAR(l.sheet.width, 748.8f, 0.01f);
        EXPECT_NEAR(l.sheet.height, 604.8f, 0.01f);
    }
}

// The child line runs from (110, 100) to (100, 110) about an origin of (100, 100). Field 5 = 90
// turns offset (10, 0) to (0, 10) and (0, 10) to (-10, 0). Field 8 = 1 then flips x about the
// origin, so (90, 100) becomes (110, 100). Per the cases, "yes" mirrors but "true" does not.
TEST(EasyEdaStd, ComponentTransform) {
    struct Case {
        const char* header;  // LIB at (100, 100)
        std::vector<sch::Point> want;
    };
    const std::string child = "#@$PL~110 100 100 110~#8D2323~1";
    const Case cases[] = {
        {"LIB~100~100~~~0~id~~~0", {{110, 100}, {100, 110}}},
        {"LIB~100~100~~90~0~id~~~0", {{110, 100}, {100, 110}}},  // field 4 is not applied again
        {"LIB~100~100~~~90~id~~~0", {{100, 110}, {90, 100}}},
        {"LIB~100~100~~~90~id~~~1", {{100, 110}, {110, 100}}},
        {"LIB~100~100~~~0~id~~~yes", {{90, 100}, {100, 110}}},
        {"LIB~100~100~~~0~id~~~true", {{110, 100}, {100, 110}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const Loaded l = Load({c.header + child});
        ASSERT_EQ(l.strokes.size(), 1u);
        ExpectPoints(NativePoints(l.strokes[0]), c.want);
        // A width field of 1 gives 0.72 page points. color.r 141 is the 0x8D of #8D2323.
        EXPECT_NEAR(l.strokes[0].width, 0.72f, 1e-4f);
        EXPECT_EQ(l.strokes[0].color.r, 141);
    }
}

// R~x~y~rx~ry~w~h becomes a closed five-point outline from (10, 20), 30 wide and 40 high.
TEST(EasyEdaStd, ComponentChildren) {
    const std::string lib = "LIB~0~0~~~0~id~~~0#@$";
    {
        const Loaded l = Load({lib + "R~10~20~2~2~30~40~#000"});
        ASSERT_EQ(l.strokes.size(), 1u);
        ExpectPoints(NativePoints(l.strokes[0]), {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}});
    }
    {
        // The ellipse has 21 points, with the last equal to the first. Point 5 is a quarter turn
        // from (cx + rx, cy) to (50, 65), and point 10 is halfway, at (40, 60).
        const Loaded l = Load({lib + "E~50~60~10~5~#000"});
        ASSERT_EQ(l.strokes.size(), 1u);
        const auto pts = NativePoints(l.strokes[0]);
        ASSERT_EQ(pts.size(), 21u);
        ExpectPoints({pts[0], pts[5], pts[10], pts[20]}, {{60, 60}, {50, 65}, {40, 60}, {60, 60}});
    }
    {
        // A polygon is closed by the reader, once.
        const Loaded l = Load({lib + "PG~M 0 0 L 10 0 L 10 10~#000", lib + "PG~M 0 0 L 10 0 L 0 0~#000"});
        ASSERT_EQ(l.strokes.size(), 2u);
        ExpectPoints(NativePoints(l.strokes[0]), {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
        ExpectPoints(NativePoints(l.strokes[1]), {{0, 0}, {10, 0}, {0, 0}});
    }
    {
        // A pin draws its path (part 2); names, numbers and the show flag are not read.
        const Loaded l = Load(
            {"LIB~100~100~~~90~id~~~0#@$P~none~0~1~100~100~0~gge1~0^^100~100^^M 100 100 h 10~#8D2323^^1~1~1~0~VCC"});
        // The pin path "M 100 100 h 10" turned 90 degrees about (100, 100) ends at (100, 110).
        ASSERT_EQ(l.strokes.size(), 1u);
        ExpectPoints(NativePoints(l.strokes[0]), {{100, 100}, {100, 110}});
        EXPECT_TRUE(l.sheet.texts.empty());
    }
}

// T~P maps to refdes, T~N to value, T~L to plain. The position (110, 100) turns with the
// component, but the text's own rotation stays 0. "note\r\n two" folds CRLF to one space beside
// the existing one. A text of only line breaks is kept as an empty refdes, whereas an empty text
// field in the blank-page test draws nothing.
TEST(EasyEdaStd, ComponentTexts) {
    const std::string lib = "LIB~100~100~~~90~id~~~0#@$";
    const Loaded l = Load({lib + "T~P~110~100~0~#000080~Arial~~~~~comment~U1~0~start~gge1",
                           lib + "T~N~110~100~0~#000080~Arial~~~~~comment~10k~1~start~gge2",
                           lib + "T~L~110~100~0~#000080~Arial~~~~~comment~note\r\n two~1~start~gge3",
                           lib + "T~P~110~100~0~#000080~Arial~~~~~comment~\n\n~1~start~gge4"});
    ASSERT_EQ(l.sheet.texts.size(), 4u);
    const char* kinds[] = {"refdes", "value", "plain", "refdes"};
    const char* texts[] = {"U1", "10k", "note  two", ""};
    for (size_t i = 0; i < 4; ++i) {
        const sch::TextItem& t = l.sheet.texts[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(t.kind, kinds[i]);
        EXPECT_EQ(t.text, texts[i]);
        EXPECT_NEAR(t.size, 5.04f, 1e-4f);
        EXPECT_EQ(t.rotation, 0.0f);
        EXPECT_EQ(t.color.b, 128);
        ExpectPoints({Native(t.pos)}, {{100, 110}});  // turned with the component
    }
}

// For N, fields 8 and 9 replace x and y when present, so "…~6~7~8" gives (8, 2). For F, the label
// and position come from the third ^^ part. A missing y there reads as 0, as in "+5V~#000~7".
TEST(EasyEdaStd, NetLabelsAndFlags) {
    struct Case {
        const char* shape;
        const char* text;
        sch::Point at;
    };
    const Case cases[] = {
        {"N~1~2~0~#000~VCC", "VCC", {1, 2}},
        {"N~1~2~0~#000~VCC~6~7~8", "VCC", {8, 2}},
        {"N~1~2~0~#000~VCC~6~7~8~9", "VCC", {8, 9}},
        {"F~part_netLabel_gnD~890~-615~0~gge1~~0^^890~-615^^GND~#000000~877~-589~0~start", "GND", {877, -589}},
        {"F~part~1~2^^1~2^^+5V~#000~7", "+5V", {7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const Loaded l = Load({c.shape});
        ASSERT_EQ(l.sheet.texts.size(), 1u);
        EXPECT_EQ(l.sheet.texts[0].text, c.text);
        EXPECT_EQ(l.sheet.texts[0].kind, "net");
        ExpectPoints({Native(l.sheet.texts[0].pos)}, {c.at});
    }
    // Only the two-point PL part draws. "PL~1" and the T part add no stroke, and the stroke's
    // colour does not come from the part's #000 field.
    const Loaded flag = Load({"F~p~0~0^^0~0^^GND~#000~0~0^^PL~890 -605 890 -615~#000^^PL~1^^T~5 5 6 6"});
    ASSERT_EQ(flag.strokes.size(), 1u);
    ExpectPoints(NativePoints(flag.strokes[0]), {{890, -605}, {890, -615}});
    EXPECT_EQ(flag.strokes[0].color.b, 128);
}

// The width is the field times 0.72 (1 gives 0.72, 2 gives 1.44, a missing field gives 0.72).
// Field 0.1 gives 0.34015748 rather than 0.072. A word, nan or a value beyond float range ends the
// point list with the points read so far.
TEST(EasyEdaStd, WiresAndJunctions) {
    struct Case {
        const char* shape;
        float width;
        size_t points;
    };
    const Case cases[] = {
        {"W~0 0 10 0 10 10~#008800~1", 0.72f, 3},
        {"W~0 0 10 0 10~#008800~0.1", 0.34015748f, 2},  // an odd last number is dropped
        {"W~0 0 10 0~#008800~2", 1.44f, 2},
        {"W~0 0 10 0~#008800", 0.72f, 2},
        {"W~0 0 10 0 x 5 6 7~#008800~1", 0.72f, 2},  // reading stops at a word
        {"W~0 0 10 0 nan 5 6 7~#008800~1", 0.72f, 2},
        {"W~0 0 10 0 1e50 5 6 7~#008800~1", 0.72f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const Loaded l = Load({c.shape});
        ASSERT_EQ(l.strokes.size(), 1u);
        EXPECT_NEAR(l.strokes[0].width, c.width, 1e-5f);
        EXPECT_EQ(l.strokes[0].points.size(), c.points);
        // color.g 136 is the 0x88 of #008800.
        EXPECT_EQ(l.strokes[0].color.g, 136);
    }

    // The radius 0.5 comes out as 1, while 3 stays 3. Each junction is an 11-point circle starting
    // and ending at (x + r, y).
    const Loaded j = Load({"J~100~200~0.5~#CC0000", "J~100~200~3~#CC0000"});
    ASSERT_EQ(j.strokes.size(), 2u);
    const float radii[] = {1, 3};
    for (size_t i = 0; i < 2; ++i) {
        const auto pts = NativePoints(j.strokes[i]);
        ASSERT_EQ(pts.size(), 11u);
        ExpectPoints({pts[0], pts[10]}, {{100 + radii[i], 200}, {100 + radii[i], 200}});
        EXPECT_NEAR(j.strokes[i].width, 0.72f, 1e-5f);
        EXPECT_EQ(j.strokes[i].color.r, 204);
    }
}

// Numbers that are not finite 32-bit floats read as 0.
TEST(EasyEdaStd, MalformedNumbersReadAsZero) {
    // Each case reads x and y as 0 with radius 1, so point 5, halfway round, sits at (-1, 0).
    const char* cases[] = {"J~nan~inf~1", "J~-infinity~NAN~1", "J~1e39~-1e39~1", "J~abc~~1", "J~ 0x~+~1"};
    for (const char* shape : cases) {
        SCOPED_TRACE(shape);
        const Loaded l = Load({shape});
        ASSERT_EQ(l.strokes.size(), 1u);
        ExpectPoints({NativePoints(l.strokes[0])[5]}, {{-1, 0}});
    }
    // " +12.5e1xyz" reads its leading 125, and "-7,5" stops at the comma as -7. Point 5 is
    // therefore (125 - 1, -7) = (124, -7).
    const Loaded l = Load({"J~ +12.5e1xyz~-7,5~1"});
    ASSERT_EQ(l.strokes.size(), 1u);
    ExpectPoints({NativePoints(l.strokes[0])[5]}, {{124, -7}});
}

// Per the cases: M starts a new subpath, a subpath with fewer than two points draws nothing, Z
// adds no closing point, and bare numbers read as line points. C keeps its control points as
// points. A value beyond float range ends reading, keeping the points before it.
TEST(EasyEdaStd, ParsePath) {
    struct Case {
        const char* path;
        std::vector<std::vector<sch::Point>> want;
    };
    const Case cases[] = {
        {"M 0 0 h 10 v 10", {{{0, 0}, {10, 0}, {10, 10}}}},
        {"h 5 v 5 M 0 0 L 1 1", {{{0, 0}, {1, 1}}}},
        {"M 0 0 M 5 5 L 6 6", {{{5, 5}, {6, 6}}}},
        {"M 0 0 L 10 0 L 10 10 Z", {{{0, 0}, {10, 0}, {10, 10}}}},
        {"M 0 0 L 1 0 M 5 5 L 6 6", {{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}}},
        {"10 20 30 40", {{{10, 20}, {30, 40}}}},
        {"L 1 2 3 4", {{{1, 2}, {3, 4}}}},
        {"M 0 0 C 1 1 2 2 3 3", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}}},
        // An arc consumes its seven numbers and goes straight to its end point.
        {"M 10 10 A 5 5 0 0 1 20 10 L 20 20", {{{10, 10}, {20, 10}, {20, 20}}}},
        {"M 10 10 a 5 5 0 0 1 10 0", {{{10, 10}, {20, 10}}}},
        {"M 10 10 L 11 11 A 5 5 0", {{{10, 10}, {11, 11}}}},
        {"M 0 0 L 5", {}},
        {"M 1 1 L 2 2 L 1e50 3 L 4 4", {{{1, 1}, {2, 2}}}},
        {"M 1 1 L 2 2 nan inf L 3 3", {{{1, 1}, {2, 2}, {3, 3}}}},
        {"M 1 1 L nan 2 L 3 3", {}},
        {"M 1.5 -2.5 L 12abc 4", {{{1.5f, -2.5f}, {12, 4}}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is a PT child of an unrotated LIB at the origin, so native points equal path
        // coordinates.
        const Loaded l = Load({std::string("LIB~0~0~~~0~id~~~0#@$PT~") + c.path + "~#880000~1~0~none"});
        ASSERT_EQ(l.strokes.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) ExpectPoints(NativePoints(l.strokes[i]), c.want[i]);
    }
}

// A million-deep nested element is passed over, and the junction after it still draws. The same
// depth left unterminated makes the load return false.
TEST(EasyEdaStd, DeeplyNestedShapeIsSkipped) {
    const size_t depth = 1000000;
    const std::string text = "{\"shape\": [" + std::string(depth, '[') + std::string(depth, ']') + ", \"J~0~0~1\"]}";
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaStd(text, doc));
    EXPECT_EQ(doc.sheets.at(0).strokes.size(), 1u);
    EXPECT_FALSE(sch::LoadEasyEdaStd("{\"shape\": " + std::string(depth, '['), doc));
}

// The log file is named per process id, so concurrent test processes do not share it. SetUp points
// logging at it, and TearDown deletes it.
class EasyEdaStdLog : public testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("eestd_log_" + std::to_string(::getpid()) + ".log");
        flog_init(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string Log() const { return ReadFile(path_); }
    std::filesystem::path path_;
};

// The reference position comes from parsing the text without the byte-order mark. Since bad is 35
// bytes long, pos is under 35. That gives from = 0 and pos + 40 past the 38-byte text, so the
// excerpt is the whole text, mark included, with CR and LF turned to spaces.
TEST_F(EasyEdaStdLog, ParseErrorPositionAndContext) {
    const std::string bad = "{\"shape\": [\"W~0 0 1 1\"\n \"J~0~0~1\"]}";
    sch::JsonDoc ref;
    ASSERT_FALSE(ref.parse(bad));
    const size_t pos = ref.errorPos();
    ASSERT_LT(pos, bad.size());

    const std::string text = "\xEF\xBB\xBF" + bad;
    sch::SchDoc doc;
    EXPECT_FALSE(sch::LoadEasyEdaStd(text, doc));
    const std::string log = Log();
    // The position is counted after the byte-order mark, the length over the whole text.
    EXPECT_NE(log.find("EE-Std: JSON parse failed: '" + ref.error() + "' at byte " + std::to_string(pos) + " of " +
                       std::to_string(text.size()) + "\n"),
              std::string::npos)
        << log;
    const size_t from = pos >= 40 ? pos - 40 : 0;
    std::string excerpt = text.substr(from, std::min(text.size(), pos + 40) - from);
    for (char& c : excerpt)
        if (c == '\n' || c == '\r') c = ' ';
    EXPECT_NE(log.find("EE-Std: context: ..." + excerpt + "...\n"), std::string::npos) << log;
}

// Logging is pointed at the same path again before each case. Each message must appear, along with
// the reader's source file name, and no context excerpt may be logged for these inputs.
TEST_F(EasyEdaStdLog, MessagesOfEachOutcome) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"[1, 2", "EE-Std: JSON parse failed: '"},
        {"[]", "EE-Std: parsed OK but root is not an object\n"},
        {"{}", "EE-Std: no schematics[].dataStr found\n"},
        {R"({"schematics": [{"dataStr": {}}]})", "EE-Std: dataStr.shape missing/not array\n"},
        {R"({"shape": ["W~0 0 1 1", "N~1~2~0~#000~VCC"]})", "EE-Std load OK: 1 strokes, 1 texts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Re-pointing the log before each case makes each load write its own messages to the path
        // the case then reads.
        flog_init(path_);
        sch::SchDoc doc;
        sch::LoadEasyEdaStd(c.text, doc);
        const std::string log = Log();
        EXPECT_NE(log.find("easyeda_std_reader.cpp:"), std::string::npos) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find("EE-Std: context:"), std::string::npos) << log;  // no excerpt at the end of the text
    }
}

}  // namespace
