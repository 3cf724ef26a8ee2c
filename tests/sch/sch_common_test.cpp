// The drawing model's defaults, the text helpers and the final page mapping every reader shares.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "sch.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SchModel, Defaults) {
    sch::TextItem t;
    EXPECT_EQ(t.size, 7.0f);
    EXPECT_EQ(t.rotation, 0.0f);
    EXPECT_EQ(t.color.a, 255);
    EXPECT_EQ(t.color.r, 0);
    EXPECT_TRUE(t.kind.empty());
    EXPECT_EQ(sch::Stroke{}.width, 0.5f);
    EXPECT_EQ(sch::Sheet{}.width, 612.0f);
    EXPECT_EQ(sch::Sheet{}.height, 792.0f);
    EXPECT_FALSE(sch::Extents{}.valid);
}

// A stroke's points: a wire segment's two are held in the stroke itself, which stays small; longer
// lists grow on the heap; copies, moves and assignments keep the points, in place or not.
TEST(SchModel, PointList) {
    EXPECT_LE(sizeof(sch::Stroke), 32u);
    std::vector<sch::Point> want;
    sch::PointList grown;
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const sch::PointList before = grown;
        grown.push_back({static_cast<float>(i), static_cast<float>(-i)});
        want.push_back({static_cast<float>(i), static_cast<float>(-i)});
        const auto same = [](const sch::PointList& got, const std::vector<sch::Point>& expected) {
            if (got.size() != expected.size()) return false;
            for (size_t k = 0; k < got.size(); ++k)
                if (got[k].x != expected[k].x || got[k].y != expected[k].y) return false;
            return true;
        };
        EXPECT_TRUE(same(grown, want));
        sch::PointList copy = grown;
        sch::PointList assigned{{7, 7}};
        assigned = copy;
        sch::PointList moved = std::move(copy);
        EXPECT_TRUE(same(moved, want));
        EXPECT_TRUE(same(assigned, want));
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
        moved = before;  // from a longer list to a shorter one
        want.pop_back();
        EXPECT_TRUE(same(moved, want));
        want.push_back(grown.back());
        EXPECT_TRUE(same(sch::PointList(want), want));
    }
    grown.pop_back();
    EXPECT_EQ(grown.size(), 8u);
    EXPECT_EQ(grown.back().x, 7.0f);
}

TEST(SchHelpers, ReadableDeg) {
    struct Case {
        float in;
        bool spin;
        float out;
        bool flipped;
    };
    const Case cases[] = {
        {0, false, 0, false},        {90, false, 90, false},      {90.5f, false, 270.5f, true},
        {180, false, 0, true},       {270, false, 90, true},      {270.5f, false, 270.5f, false},
        {-90, false, 90, true},      {360, false, 0, false},      {450, false, 90, false},
        {720, false, 0, false},      {-720, false, 0, false},     {200, true, 200, false},
        {kInf, false, 0, false},     {-kInf, false, 0, false},    {kNaN, false, 0, false},
        {kNaN, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deg " << c.in << " spin " << c.spin);
        bool flipped = !c.flipped;
        const float got = sch::ReadableDeg(c.in, c.spin, &flipped);
        EXPECT_EQ(flipped, c.flipped);
        EXPECT_NEAR(got, c.out, 1e-4f);
    }
    // A huge angle comes back at once, and readable.
    for (float huge : {1e30f, -1e30f, std::numeric_limits<float>::max()}) {
        const float got = sch::ReadableDeg(huge, false);
        EXPECT_TRUE((got >= 0 && got <= 90) || (got > 270 && got < 360)) << huge << " -> " << got;
    }
    EXPECT_EQ(sch::ReadableDeg(180, false), 0.0f);  // the flag pointer is optional
}

TEST(SchHelpers, AnchorCompensate) {
    struct Case {
        float deg;
        bool flipped;
        int32_t nchars;
        float size;
        float dx, dy;
    };
    const Case cases[] = {
        {0, false, 5, 2, 0, 0},   // not turned: nothing moves
        {0, true, 5, 2, -6, 0},   // width 5 * 2 * 0.6
        {90, true, 5, 2, 0, -2},  // y moves by the size, not the width
        {90, true, 0, 2, 0, -2},  // empty text still moves y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "deg " << c.deg << " flipped " << c.flipped);
        float x = 10, y = 20;
        sch::AnchorCompensate(x, y, c.deg, c.flipped, c.nchars, c.size);
        EXPECT_NEAR(x - 10, c.dx, 1e-5f);
        EXPECT_NEAR(y - 20, c.dy, 1e-5f);
    }
}

sch::Sheet OneOfEach(sch::Point p) {
    sch::Sheet s;
    s.strokes.push_back({{p, p}, 0.5f, {}});
    s.fills.push_back({{p, p, p}, {}});
    sch::TextItem t;
    t.text = "T";
    t.pos = p;
    t.rotation = 180;
    s.texts.push_back(t);
    return s;
}

TEST(SchHelpers, FinishSheetMapsBoxPlusMargin) {
    sch::Extents ext;
    ext.add(10, 20);
    ext.add(110, 70);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "unflipped");
        sch::SchDoc doc;
        sch::Sheet sheet = OneOfEach({10, 20});
        sheet.texts[0].pos = {60, 45};  // its box inside the drawing's
        sch::FinishSheet(std::move(sheet), ext, {5, 1, flip, 0, 0, "Sheet"}, doc);
        ASSERT_EQ(doc.sheets.size(), 1u);
        const sch::Sheet& s = doc.sheets[0];
        EXPECT_FLOAT_EQ(s.width, 110);
        EXPECT_FLOAT_EQ(s.height, 60);
        EXPECT_EQ(s.name, "Sheet");
        const float wantY = flip ? 55 : 5;
        EXPECT_FLOAT_EQ(s.strokes[0].points[0].x, 5);
        EXPECT_FLOAT_EQ(s.strokes[0].points[0].y, wantY);
        EXPECT_FLOAT_EQ(s.fills[0].points[2].y, wantY);
        EXPECT_FLOAT_EQ(s.texts[0].pos.x, 55);
        EXPECT_FLOAT_EQ(s.texts[0].pos.y, 30);
        EXPECT_EQ(s.texts[0].rotation, 180);  // rotations stay unless the reader asks
    }
}

// Every text widens the page by its estimated box, all its lines and turned by its rotation, so no
// glyph lies beyond the page edge. "Hi" is 0.944 em of Helvetica plus a tenth; glyphs reach one
// size above the baseline and a quarter below; a second line drops 1.5 sizes.
TEST(SchHelpers, FinishSheetWidensByTextBoxes) {
    const float w = 0.944f * 1.1f * 10;
    struct Case {
        const char* text;
        float rotation;
        bool flipY, readable;
        float width, height;
        sch::Point pos;  // where the anchor lands on the page
    };
    const Case cases[] = {
        {"Hi", 0, false, false, w, 12.5f, {0, 2.5f}},
        {"Hi", 0, true, false, w, 12.5f, {0, 2.5f}},
        {"Hi", 90, false, false, 12.5f, w, {10, 0}},
        {"Hi", 180, true, false, w, 12.5f, {w, 10}},
        {"Hi", 270, false, false, 12.5f, w, {2.5f, w}},
        {"Hi", 180, false, true, w, 12.5f, {0, 2.5f}},  // turned readable first, then boxed
        {"Hi\nHi", 0, false, false, w, 27.5f, {0, 17.5f}},
        {"Hi\r\nHi", 90, true, false, 27.5f, w, {10, 0}},
        {"", 0, false, false, 0, 0, {0, 0}},  // an empty text draws nothing and widens nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.rotation));
        sch::Extents ext;
        ext.add(0, 0);
        sch::TextItem t;
        t.text = c.text;
        t.size = 10;
        t.rotation = c.rotation;
        sch::Sheet sheet;
        sheet.texts.push_back(t);
        sch::SchDoc doc;
        sch::FinishSheet(std::move(sheet), ext, {0, 1, c.flipY, 0, 0, "Sheet", c.readable}, doc);
        const sch::Sheet& s = doc.sheets.at(0);
        EXPECT_NEAR(s.width, c.width, 1e-3f);
        EXPECT_NEAR(s.height, c.height, 1e-3f);
        EXPECT_NEAR(s.texts[0].pos.x, c.pos.x, 1e-3f);
        EXPECT_NEAR(s.texts[0].pos.y, c.pos.y, 1e-3f);
    }
}

TEST(SchHelpers, FinishSheetBlankAndReadable) {
    sch::SchDoc doc;
    sch::PageMapping eagle{5, sch::kPtPerMm, false, 200, 150, "Sheet"};
    sch::FinishSheet(sch::Sheet{}, sch::Extents{}, eagle, doc);
    ASSERT_EQ(doc.sheets.size(), 1u);
    EXPECT_NEAR(doc.sheets[0].width, 595.28f, 0.01f);
    EXPECT_NEAR(doc.sheets[0].height, 453.54f, 0.01f);

    sch::Extents ext;
    ext.add(0, 0);
    sch::PageMapping readable{5, 1, false, 0, 0, "Schematic", true};
    sch::FinishSheet(OneOfEach({0, 0}), ext, readable, doc);
    EXPECT_EQ(doc.sheets[1].texts[0].rotation, 0);
    EXPECT_FLOAT_EQ(doc.sheets[1].texts[0].pos.x, 5);  // turned without moving the anchor
}

TEST(SchHelpers, FinishSheetKeepsNonFiniteOffThePage) {
    sch::PageMapping kicad{5, 1, true, 297, 210, "Schematic"};
    struct Case {
        const char* name;
        float x, y;
    };
    const Case cases[] = {{"nan", kNaN, kNaN}, {"inf", kInf, 0}, {"-inf y", 0, -kInf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::Extents ext;
        ext.add(c.x, c.y);
        sch::SchDoc doc;
        sch::FinishSheet(OneOfEach({c.x, c.y}), ext, kicad, doc);
        ASSERT_EQ(doc.sheets.size(), 1u);
        const sch::Sheet& s = doc.sheets[0];
        EXPECT_FLOAT_EQ(s.width, 307);  // blank box: only non-finite points were added
        EXPECT_FLOAT_EQ(s.height, 220);
        EXPECT_TRUE(s.strokes.empty());
        EXPECT_TRUE(s.fills.empty());
        EXPECT_TRUE(s.texts.empty());
    }
    // A finite item beside a NaN one keeps its place and the box it made.
    sch::Extents ext;
    ext.add(kNaN, 1);
    ext.add(10, 10);
    sch::Sheet sheet = OneOfEach({10, 10});
    sheet.texts.clear();  // its box would widen the page
    sheet.strokes.push_back({{{kNaN, 1}, {2, 2}}, 0.5f, {}});
    sch::SchDoc doc;
    sch::FinishSheet(std::move(sheet), ext, kicad, doc);
    EXPECT_EQ(doc.sheets[0].strokes.size(), 1u);
    EXPECT_FLOAT_EQ(doc.sheets[0].strokes[0].points[0].x, 5);
}

}  // namespace
