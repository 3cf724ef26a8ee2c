// The drawing kit: each format's placement convention over four turns and its mirrors, the
// transform's steps, the arc through three points, the canvas, number reading and the budget.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "kit/kit.h"

namespace {

struct Vec {
    float x, y;
};

// Where the placement sends the local unit vectors ex = (1, 0) and ey = (0, 1), relative to the
// placement's origin, for each quarter turn.
struct Turns {
    Vec ex[4], ey[4];
};

struct Convention {
    const char* format;
    const char* mirror;  // as the file says it
    std::function<sch::Transform(float x, float y, float deg)> place;
    Turns want;
};

TEST(Kit, PlacementConventions) {
    // Each row reads: ex at 0, 90, 180, 270 degrees; ey likewise.
    const Convention conventions[] = {
        // Eagle: mirror left to right, then turn counter-clockwise (y up).
        {"eagle", "", [](float x, float y, float d) { return sch::EaglePlacement(x, y, d, false); },
         {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}}},
        {"eagle", "M", [](float x, float y, float d) { return sch::EaglePlacement(x, y, d, true); },
         {{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}}},
        // EasyEDA Pro: turn, then mirror.
        {"easyeda_pro", "", [](float x, float y, float d) { return sch::EasyEdaProPlacement(x, y, d, false); },
         {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}}},
        {"easyeda_pro", "mirror", [](float x, float y, float d) { return sch::EasyEdaProPlacement(x, y, d, true); },
         {{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}}}},
        // EasyEDA standard: the same about the component's origin.
        {"easyeda_std", "", [](float x, float y, float d) { return sch::EasyEdaStdPlacement(x, y, d, false); },
         {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, {{0, 1}, {-1, 0}, {0, -1}, {1, 0}}}},
        {"easyeda_std", "mirror", [](float x, float y, float d) { return sch::EasyEdaStdPlacement(x, y, d, true); },
         {{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}}}},
        // EasyEDA Pro 2: the symbol's y grows downwards; mirror, then turn counter-clockwise.
        {"easyeda_pro2", "", [](float x, float y, float d) { return sch::EasyEdaPro2Placement(x, y, d, false); },
         {{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}}},
        {"easyeda_pro2", "mirror", [](float x, float y, float d) { return sch::EasyEdaPro2Placement(x, y, d, true); },
         {{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}}},
        // KiCad: the library's y grows upwards, the schematic's downwards; "(mirror x)" mirrors about
        // the x axis, "(mirror y)" about the y axis, before the turn (counter-clockwise as seen).
        {"kicad", "", [](float x, float y, float d) { return sch::KicadPlacement(x, y, d, false, false); },
         {{{1, 0}, {0, -1}, {-1, 0}, {0, 1}}, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}}},
        {"kicad", "x", [](float x, float y, float d) { return sch::KicadPlacement(x, y, d, true, false); },
         {{{1, 0}, {0, -1}, {-1, 0}, {0, 1}}, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}}}},
        {"kicad", "y", [](float x, float y, float d) { return sch::KicadPlacement(x, y, d, false, true); },
         {{{-1, 0}, {0, 1}, {1, 0}, {0, -1}}, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}}},
    };
    const float origin[2] = {10, 20};
    for (const Convention& c : conventions) {
        for (int turn = 0; turn < 4; ++turn) {
            SCOPED_TRACE(std::string(c.format) + " " + c.mirror + " R" + std::to_string(turn * 90));
            const sch::Transform t = c.place(origin[0], origin[1], static_cast<float>(turn * 90));
            // EasyEDA standard turns about the origin: its local points are sheet points.
            const bool aboutOrigin = std::string(c.format) == "easyeda_std";
            const float bx = aboutOrigin ? origin[0] : 0, by = aboutOrigin ? origin[1] : 0;
            const sch::Point o = t.apply(bx, by);
            const sch::Point x = t.apply(bx + 1, by);
            const sch::Point y = t.apply(bx, by + 1);
            EXPECT_EQ(o.x, origin[0]);  // quarter turns are exact
            EXPECT_EQ(o.y, origin[1]);
            EXPECT_EQ(x.x - o.x, c.want.ex[turn].x);
            EXPECT_EQ(x.y - o.y, c.want.ex[turn].y);
            EXPECT_EQ(y.x - o.x, c.want.ey[turn].x);
            EXPECT_EQ(y.y - o.y, c.want.ey[turn].y);
        }
    }
}

TEST(Kit, TransformSteps) {
    // Steps apply in the order written.
    const sch::Point p = sch::Transform().translate(1, 0).rotate(90).apply(1, 0);
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 2);
    const sch::Point q = sch::Transform().rotate(90).translate(1, 0).apply(1, 0);
    EXPECT_FLOAT_EQ(q.x, 1);
    EXPECT_FLOAT_EQ(q.y, 1);
    // An odd angle, and one that is not a number (no turn at all).
    const sch::Point r = sch::Transform().rotate(30).apply(2, 0);
    EXPECT_NEAR(r.x, std::sqrt(3.0f), 1e-6f);
    EXPECT_NEAR(r.y, 1, 1e-6f);
    const sch::Point n = sch::Transform().rotate(std::numeric_limits<float>::quiet_NaN()).apply(2, 3);
    EXPECT_EQ(n.x, 2);
    EXPECT_EQ(n.y, 3);
    const sch::Point f = sch::Transform().flipY().mirrorX(false).mirrorX().apply(2, 3);
    EXPECT_EQ(f.x, -2);
    EXPECT_EQ(f.y, -3);
}

TEST(Kit, SampleArcThrough) {
    // From (0, 0) through (10, 10) to (20, 0): the upper half of the circle about (10, 0).
    const auto up = sch::SampleArcThrough({0, 0}, {10, 10}, {20, 0}, 16);
    ASSERT_EQ(up.size(), 17u);
    EXPECT_NEAR(up[0].x, 0, 1e-4);
    EXPECT_NEAR(up[4].x, 2.93f, 0.01);
    EXPECT_NEAR(up[4].y, 7.07f, 0.01);
    EXPECT_NEAR(up[8].x, 10, 1e-4);
    EXPECT_NEAR(up[8].y, 10, 1e-4);
    EXPECT_NEAR(up[16].x, 20, 1e-4);
    EXPECT_NEAR(up[16].y, 0, 1e-4);
    for (const sch::Point& p : up) {
        EXPECT_GE(p.y, -1e-4);
        EXPECT_NEAR(std::hypot(p.x - 10, p.y), 10, 1e-3);
    }
    // Through (10, -10) the arc runs the other way round, below.
    const auto down = sch::SampleArcThrough({0, 0}, {10, -10}, {20, 0}, 16);
    ASSERT_EQ(down.size(), 17u);
    EXPECT_NEAR(down[8].y, -10, 1e-4);
    for (const sch::Point& p : down) EXPECT_LE(p.y, 1e-4);
    // Counter-clockwise always: the upper arc, clockwise, then runs from the end back to the start.
    const auto ccw = sch::SampleArcThrough({0, 0}, {10, 10}, {20, 0}, 16, 10, true);
    EXPECT_NEAR(ccw.front().x, 20, 1e-4);
    EXPECT_NEAR(ccw[8].y, 10, 1e-4);
    EXPECT_NEAR(ccw.back().x, 0, 1e-4);
    // Steps: at least minSteps, else one per maxStepRad of sweep (half a turn here).
    EXPECT_EQ(sch::SampleArcThrough({0, 0}, {10, 10}, {20, 0}, 3, 0.2f).size(), 16u);
    EXPECT_EQ(sch::SampleArcThrough({0, 0}, {10, 10}, {20, 0}, 3, 10).size(), 4u);
    EXPECT_EQ(sch::SampleArcThrough({0, 0}, {10, 10}, {20, 0}, 0).size(), 2u);
    // Collinear points, or a start equal to the end, give the straight segment.
    for (const auto& [m, e] : {std::tuple{sch::Point{5, 5}, sch::Point{10, 10}}, {sch::Point{3, 4}, sch::Point{0, 0}},
                               {sch::Point{0, 0}, sch::Point{0, 0}}}) {
        const auto seg = sch::SampleArcThrough({0, 0}, m, e, 16);
        ASSERT_EQ(seg.size(), 2u);
        EXPECT_EQ(seg[1].x, e.x);
        EXPECT_EQ(seg[1].y, e.y);
    }
}

TEST(Kit, CanvasWidensByWhatItDraws) {
    sch::Canvas c;
    c.stroke({{{0, 0}, {10, 5}}, 1, {}});
    c.stroke({{{100, 100}, {std::numeric_limits<float>::infinity(), 0}}, 1, {}});  // left out whole
    c.fill({{{-3, 0}, {0, 1}, {0, -1}}, {}}, false);                                // drawn, not boxed
    sch::TextItem t;
    t.text = "T";
    t.pos = {20, -4};
    c.text(std::move(t));
    c.widen({0, 8});
    EXPECT_EQ(c.sheet.strokes.size(), 1u);
    EXPECT_EQ(c.sheet.fills.size(), 1u);
    EXPECT_EQ(c.sheet.texts.size(), 1u);
    EXPECT_EQ(c.ext.minX, 0);
    EXPECT_EQ(c.ext.maxX, 20);
    EXPECT_EQ(c.ext.minY, -4);
    EXPECT_EQ(c.ext.maxY, 8);
    c.fill({{{-3, 0}, {0, 1}, {0, -1}}, {}});
    EXPECT_EQ(c.ext.minX, -3);
}

TEST(Kit, ReadLeadingNumber) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        bool found;
        double value;
        size_t end;
    };
    const Case cases[] = {
        {"12.5mm", true, 12.5, 4},      {" \t\n-3", true, -3, 5},  {"+7", true, 7, 2},
        {"+-7", false, 0, 0},           {"-+7", false, 0, 0},      {"++7", false, 0, 0},
        {"", false, 0, 0},              {"mm", false, 0, 0},       {"0x10", true, 0, 1},
        {"1e400", true, kInf, 5},       {"-1e400", true, -kInf, 6}, {"1e-400", true, 0, 6},
        {"inf", true, kInf, 3},         {"1,5", true, 1, 1},       {".5", true, 0.5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = 42;
        size_t end = 99;
        EXPECT_EQ(sch::ReadLeadingNumber(c.text, value, end), c.found);
        EXPECT_EQ(value, c.found ? c.value : 42);
        EXPECT_EQ(end, c.found ? c.end : 99u);
    }
    double nan = 0;
    size_t end = 0;
    EXPECT_TRUE(sch::ReadLeadingNumber("nan", nan, end));
    EXPECT_TRUE(std::isnan(nan));
}

// As a float: beyond the float range or not a number reads as not finite, with what the conversion gives.
TEST(Kit, ReadLeadingFloat) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        sch::NumberRead read;
        float value;  // 42 when untouched
        size_t end;   // 99 when untouched
    };
    const Case cases[] = {
        {"2.5x", sch::NumberRead::Finite, 2.5f, 3},         {"x", sch::NumberRead::None, 42, 99},
        {"1e39", sch::NumberRead::NonFinite, kInf, 4},      {"-1e39", sch::NumberRead::NonFinite, -kInf, 5},
        {"3.4e38", sch::NumberRead::Finite, 3.4e38f, 6},    {"-inf", sch::NumberRead::NonFinite, -kInf, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float value = 42;
        size_t end = 99;
        EXPECT_EQ(sch::ReadLeadingFloat(c.text, value, &end), c.read);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(end, c.end);
    }
    float nan = 0;
    EXPECT_EQ(sch::ReadLeadingFloat("nan", nan), sch::NumberRead::NonFinite);
    EXPECT_TRUE(std::isnan(nan));
}

// Lines end at '\n' only (a '\r' stays for the reader); a last line needs none, an empty text has none.
TEST(Kit, NextLine) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"\n\n", {"", ""}}, {"a\r\nb", {"a\r", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string_view rest = c.text, line;
        std::vector<std::string> lines;
        while (sch::NextLine(rest, line)) lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// Only A-Z change case: other bytes, UTF-8 ones included, stay as they are.
TEST(Kit, AsciiCase) {
    EXPECT_EQ(sch::AsciiLower("Board.SCH_\xC3\x84"), "board.sch_\xC3\x84");
    EXPECT_TRUE(sch::EqualsIgnoringAsciiCase(">Name", ">NAME"));
    EXPECT_FALSE(sch::EqualsIgnoringAsciiCase(">NAME ", ">NAME"));
    EXPECT_FALSE(sch::EqualsIgnoringAsciiCase("\xC3\xA4", "\xC3\x84"));
}

// The shapes every reader draws alike: a box closed at its first corner, a pin along its angle.
TEST(Kit, RectOutlineAndPinStub) {
    const std::vector<sch::Point> box = sch::RectOutline({1, 2}, {4, 6});
    const std::vector<sch::Point> corners = {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}};
    ASSERT_EQ(box.size(), corners.size());
    for (size_t i = 0; i < box.size(); ++i) {
        EXPECT_EQ(box[i].x, corners[i].x) << i;
        EXPECT_EQ(box[i].y, corners[i].y) << i;
    }
    const std::vector<sch::Point> pin = sch::PinStub({1, 1}, 2, 90);
    ASSERT_EQ(pin.size(), 2u);
    EXPECT_EQ(pin[0].x, 1);
    EXPECT_NEAR(pin[1].x, 1, 1e-6);
    EXPECT_NEAR(pin[1].y, 3, 1e-6);
}

// A load keeps the first problem it reported; later ones only add detail in the log.
TEST(Kit, ReportFailureKeepsTheFirst) {
    sch::SchDoc doc;
    EXPECT_FALSE(sch::ReportFailure(doc, "here.cpp", 1, "limit reached after %d records", 3));
    EXPECT_FALSE(sch::ReportFailure(doc, "here.cpp", 2, "no sheet"));
    EXPECT_EQ(doc.failure, "limit reached after 3 records");
}

TEST(Kit, Budget) {
    sch::Budget budget("symbols", sch::kSymbolBudget, 0);
    EXPECT_EQ(budget.left, (size_t{1} << 22) * sizeof(sch::Point));
    EXPECT_TRUE(budget.take(budget.left - 1));
    EXPECT_TRUE(budget.take(1));
    EXPECT_FALSE(budget.take(1));
    EXPECT_TRUE(budget.spent);
    EXPECT_FALSE(budget.take(0));  // once spent, the rest is left out
    EXPECT_EQ(budget.used(), budget.size);
}

// The watcher sees each budget as its work ends, with what was taken from it.
TEST(Kit, BudgetWatcherSeesEachBudgetEnd) {
    static std::vector<std::tuple<std::string, size_t, size_t, bool>> seen;
    seen.clear();
    sch::WatchBudgets([](const sch::Budget& b) { seen.emplace_back(b.name, b.size, b.used(), b.spent); });
    {
        sch::Budget records("records", {100, 1, 150}, 20);
        records.take(70);
        sch::Budget archive("archive", {10, 0}, 5);
        archive.take(11);
    }
    sch::WatchBudgets(nullptr);
    { sch::Budget unseen("tree", {1, 1}, 1); }
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, size_t, size_t, bool>>{{"archive", 10, 0, true},
                                                                                 {"records", 120, 70, false}}));
}

// A budget grows with its input from its floor up to its ceiling, and no input size overflows it.
TEST(Kit, BudgetRuleSizesByTheInput) {
    const size_t max = std::numeric_limits<size_t>::max();
    struct Case {
        sch::BudgetRule rule;
        size_t input, bytes;
    };
    const Case cases[] = {
        {{100, 3, 1000}, 0, 100},   {{100, 3, 1000}, 300, 1000}, {{100, 3, 1000}, 301, 1000},
        {{100, 3, 1000}, 299, 997}, {{100, 0, 1000}, max, 100},  {{100, 3}, max / 2, max},
        {{100, 3}, 10, 130},        {{2000, 3, 1000}, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.rule.bytesFor(c.input), c.bytes);
    }
}

}  // namespace
