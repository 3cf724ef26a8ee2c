// Altium pins, power ports, ports and text records drawn onto a page in millimetres (before the
// final mapping), one record at a time.
#include <gtest/gtest.h>

#include "altium/altium.h"

namespace {

// Text sizes and stroke widths are checked as millimetres times k, so 1.55f * k is a 1.55 mm text.
// The literal widths below are the same products worked out: 0.42519688 is 0.15 × k, 0.51023626 is
// 0.18 × k, 0.62362206 is 0.22 × k, 3.8267717 is 1.35 × k and 3.5433073 is 1.25 × k.
constexpr float k = 2.8346457f;

sch::PipeRecord Rec(const std::string& text) { return sch::ParsePipeRecord(text); }

// Points are compared within 1e-4 mm on each axis, because positions come from float sums such as
// X - 1.2f - 3.4f that need not match bit for bit.
void ExpectAt(sch::Point p, float x, float y) {
    EXPECT_NEAR(p.x, x, 1e-4);
    EXPECT_NEAR(p.y, y, 1e-4);
}

// LOCATION (100, 200) in file units is (25.4, 50.8) mm.
constexpr float X = 25.4f, Y = 50.8f;
// This is appended right after the RECORD field, so every record below sits at (X, Y). A file unit
// is 0.254 mm, so the default pin length of 20 units is the 5.08 mm used below.
const std::string kAt = "|LOCATION.X=100|LOCATION.Y=200";

TEST(AltiumPins, HiddenPinsDrawNothing) {
    // Every value here has bit 4 set. 4 to 7 cover the four directions, and 28 adds the name and
    // designator bits, which still show nothing. With nothing drawn, the extent box stays invalid.
    for (int c : {4, 5, 6, 7, 4 + 8 + 16}) {
        SCOPED_TRACE(c);
        sch::AltiumPage page;
        sch::DrawAltiumPin(page, Rec("|RECORD=2|NAME=A|DESIGNATOR=1|PINCONGLOMERATE=" + std::to_string(c)));
        EXPECT_TRUE(page.canvas.sheet.strokes.empty());
        EXPECT_TRUE(page.canvas.sheet.texts.empty());
        EXPECT_FALSE(page.canvas.ext.valid);
    }
}

TEST(AltiumPins, LineAndTextsByDirection) {
    struct Case {
        int conglomerate;
        float tipX, tipY;
        float rotation;
        float nameX, nameY;  // name "ABCD", 4 bytes
        float desX, desY;    // designator "12", 2 bytes
    };
    const float len = 5.08f;  // PINLENGTH missing: 20 units
    // The low two bits of PINCONGLOMERATE give the direction: 0 right, 1 up, 2 left, 3 down, and
    // the vertical ones turn the text by 90. The name sits 1.2 mm behind the start, and when it
    // lies toward lower coordinates it moves a further 0.85 mm a byte (4 × 0.85 = 3.4). The
    // designator is centred on the pin's middle, moved back 0.35 mm a byte (2 × 0.35 = 0.7), and
    // sits 0.35 mm off the line, on the side opposite the name's 0.45.
    const Case cases[] = {
        {0, X + len, Y, 0, X - 1.2f - 3.4f, Y - 0.45f, X + len / 2 - 0.7f, Y + 0.35f},
        {1, X, Y + len, 90, X + 0.45f, Y - 1.2f - 3.4f, X - 0.35f, Y + len / 2 - 0.7f},
        {2, X - len, Y, 0, X + 1.2f, Y - 0.45f, X - len / 2 - 0.7f, Y + 0.35f},
        {3, X, Y - len, 90, X + 0.45f, Y + 1.2f, X - 0.35f, Y - len / 2 - 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conglomerate);
        sch::AltiumPage page;
        sch::DrawAltiumPin(page, Rec("|RECORD=2" + kAt + "|NAME=ABCD|DESIGNATOR=12|PINCONGLOMERATE=" +
                                     std::to_string(c.conglomerate | 8 | 16)));
        ASSERT_EQ(page.canvas.sheet.strokes.size(), 1u);
        const sch::Stroke& line = page.canvas.sheet.strokes[0];
        ASSERT_EQ(line.points.size(), 2u);
        ExpectAt(line.points[0], X, Y);
        ExpectAt(line.points[1], c.tipX, c.tipY);
        EXPECT_FLOAT_EQ(line.width, 0.42519688f);
        EXPECT_EQ(line.color.b, 200);
        ASSERT_EQ(page.canvas.sheet.texts.size(), 2u);
        const sch::TextItem& name = page.canvas.sheet.texts[0];
        const sch::TextItem& des = page.canvas.sheet.texts[1];
        EXPECT_EQ(name.text, "ABCD");
        ExpectAt(name.pos, c.nameX, c.nameY);
        EXPECT_EQ(name.rotation, c.rotation);
        EXPECT_FLOAT_EQ(name.size, 3.8267717f);
        EXPECT_EQ(name.kind, "pin");
        EXPECT_EQ(des.text, "12");
        ExpectAt(des.pos, c.desX, c.desY);
        EXPECT_EQ(des.rotation, c.rotation);
        EXPECT_FLOAT_EQ(des.size, 3.5433073f);
        EXPECT_EQ(des.kind, "pin");
        EXPECT_TRUE(page.canvas.ext.valid);
    }
}

TEST(AltiumPins, TextBitsTildeAndBubble) {
    struct Case {
        const char* name;
        std::string fields;
        size_t strokes;
        std::vector<std::string> texts;
    };
    // Without PINCONGLOMERATE neither text bit is set, so only the line is drawn. A name of "~" or
    // an empty designator is dropped even with its bit set (24 is 8 | 16). A bubble adds a second
    // stroke after the line.
    const Case cases[] = {
        {"no conglomerate: a line, no text", "|NAME=A|DESIGNATOR=1", 1, {}},
        {"name bit only", "|NAME=A|DESIGNATOR=1|PINCONGLOMERATE=8", 1, {"A"}},
        {"designator bit only", "|NAME=A|DESIGNATOR=1|PINCONGLOMERATE=16", 1, {"1"}},
        {"name ~ skipped", "|NAME=~|DESIGNATOR=1|PINCONGLOMERATE=24", 1, {"1"}},
        {"empty designator skipped", "|NAME=A|PINCONGLOMERATE=24", 1, {"A"}},
        {"outer edge 2 with outer 1 draws the bubble", "|SYMBOL_OUTEREDGE=2|SYMBOL_OUTER=1", 2, {}},
        {"outer edge 1 draws the bubble", "|SYMBOL_OUTEREDGE=1|SYMBOL_OUTER=0", 2, {}},
        {"outer 2: no bubble", "|SYMBOL_OUTER=2", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::AltiumPage page;
        sch::DrawAltiumPin(page, Rec("|RECORD=2" + kAt + c.fields));
        EXPECT_EQ(page.canvas.sheet.strokes.size(), c.strokes);
        std::vector<std::string> texts;
        for (const sch::TextItem& t : page.canvas.sheet.texts) texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts);
    }
    // The bubble: 13 points on a circle of 0.65 mm just beyond the pin's start.
    sch::AltiumPage page;
    // Conglomerate 1 points the pin up, so the circle's centre is (X, Y + 0.65). Point 0, at angle
    // zero, is (X + 0.65, Y + 0.65), and point 6, half way round, is (X - 0.65, Y + 0.65). Point
    // 12 closes the ring onto point 0 after twelve 30-degree steps. Stroke 0 is the pin line,
    // hence at(1).
    sch::DrawAltiumPin(page, Rec("|RECORD=2" + kAt + "|SYMBOL_OUTEREDGE=1|PINCONGLOMERATE=1"));
    const sch::Stroke& bubble = page.canvas.sheet.strokes.at(1);
    ASSERT_EQ(bubble.points.size(), 13u);
    ExpectAt(bubble.points[0], X + 0.65f, Y + 0.65f);
    ExpectAt(bubble.points[6], X - 0.65f, Y + 0.65f);
    ExpectAt(bubble.points[12], X + 0.65f, Y + 0.65f);
}

TEST(AltiumPowerPorts, StemBarsAndText) {
    {
        // No STYLE: one bar of 2.8 mm across the end of a 1.8 mm stem.
        sch::AltiumPage page;
        // With no ORIENTATION the stem runs right from (X, Y) to X + 1.8, and the bar stands
        // across its end, 1.4 mm each way. The stem is 0.18 mm × k wide and the bar 0.22 mm × k.
        sch::DrawAltiumPowerPort(page, Rec("|RECORD=17" + kAt));
        ASSERT_EQ(page.canvas.sheet.strokes.size(), 2u);
        ExpectAt(page.canvas.sheet.strokes[0].points[1], X + 1.8f, Y);
        EXPECT_FLOAT_EQ(page.canvas.sheet.strokes[0].width, 0.51023626f);
        ExpectAt(page.canvas.sheet.strokes[1].points[0], X + 1.8f, Y - 1.4f);
        ExpectAt(page.canvas.sheet.strokes[1].points[1], X + 1.8f, Y + 1.4f);
        EXPECT_FLOAT_EQ(page.canvas.sheet.strokes[1].width, 0.62362206f);
        EXPECT_EQ(page.canvas.sheet.strokes[1].color.r, 140);
        EXPECT_TRUE(page.canvas.sheet.texts.empty());
    }
    for (int style : {4, 5, 6}) {
        // Ground pointing down: bars at y - 1.8, - 2.45, - 3.1 of half-lengths 1.8, 1.25, 0.7.
        SCOPED_TRACE(style);
        sch::AltiumPage page;
        // ORIENTATION=3 points the stem down. Stroke 0 is the stem and strokes 1 to 3 are the
        // bars, each 0.65 mm further out and 0.55 mm shorter on each side, all as wide as the
        // stem.
        sch::DrawAltiumPowerPort(page, Rec("|RECORD=17" + kAt + "|ORIENTATION=3|STYLE=" + std::to_string(style)));
        ASSERT_EQ(page.canvas.sheet.strokes.size(), 4u);
        const float ys[3] = {1.8f, 2.45f, 3.1f}, hs[3] = {1.8f, 1.25f, 0.7f};
        for (int i = 0; i < 3; ++i) {
            const sch::Stroke& bar = page.canvas.sheet.strokes[1 + i];
            ExpectAt(bar.points[0], X - hs[i], Y - ys[i]);
            ExpectAt(bar.points[1], X + hs[i], Y - ys[i]);
            EXPECT_FLOAT_EQ(bar.width, 0.51023626f);
        }
    }
    // Pointing up with GND: the text sits above at rotation 0, shifted left by 0.35 mm a byte.
    sch::AltiumPage page;
    // fontMM is read only when a record names FONTID. The first port therefore keeps the 1.55 mm
    // default although entry 2 is set, and the second port, with FONTID=2, takes 3.0 mm.
    page.fontMM[2] = 3.0f;
    sch::DrawAltiumPowerPort(page, Rec("|RECORD=17" + kAt + "|ORIENTATION=1|TEXT=GND"));
    ASSERT_EQ(page.canvas.sheet.texts.size(), 1u);
    ExpectAt(page.canvas.sheet.texts[0].pos, X - 1.05f, Y + 3.0f);
    EXPECT_EQ(page.canvas.sheet.texts[0].rotation, 0);
    EXPECT_FLOAT_EQ(page.canvas.sheet.texts[0].size, 1.55f * k);
    EXPECT_EQ(page.canvas.sheet.texts[0].kind, "net");
    sch::DrawAltiumPowerPort(page, Rec("|RECORD=17" + kAt + "|TEXT=VCC|FONTID=2"));
    EXPECT_FLOAT_EQ(page.canvas.sheet.texts.at(1).size, 3.0f * k);
}

TEST(AltiumPorts, BoxAndName) {
    sch::AltiumPage page;
    // ORIENTATION=2 with STYLE=3 and no WIDTH or HEIGHT gives a 7.62 mm by 2.54 mm box running
    // right from the location. The box is closed by repeating its first corner as the fifth point.
    // The name starts 1.0 mm inside and 0.889 mm (0.35 × 2.54) below the centre line.
    sch::DrawAltiumPort(page, Rec("|RECORD=18" + kAt + "|NAME=DATA|ORIENTATION=2|STYLE=3"));
    ASSERT_EQ(page.canvas.sheet.strokes.size(), 1u);
    const sch::PointList& box = page.canvas.sheet.strokes[0].points;
    ASSERT_EQ(box.size(), 5u);
    ExpectAt(box[0], X, Y - 1.27f);
    ExpectAt(box[1], X + 7.62f, Y - 1.27f);
    ExpectAt(box[2], X + 7.62f, Y + 1.27f);
    ExpectAt(box[4], X, Y - 1.27f);
    ASSERT_EQ(page.canvas.sheet.texts.size(), 1u);
    ExpectAt(page.canvas.sheet.texts[0].pos, X + 1.0f, Y - 0.35f * 2.54f);
    EXPECT_EQ(page.canvas.sheet.texts[0].rotation, 0);
    EXPECT_FLOAT_EQ(page.canvas.sheet.texts[0].size, 1.55f * k);
    EXPECT_EQ(page.canvas.sheet.texts[0].kind, "net");

    sch::AltiumPage unnamed;
    // WIDTH and HEIGHT are in file units: 100 gives 25.4 mm of length and 20 gives 5.08 mm of
    // height. Corner 2 is therefore half the height, 2.54 mm, above Y. With no NAME, no text is
    // made.
    sch::DrawAltiumPort(unnamed, Rec("|RECORD=18" + kAt + "|WIDTH=100|HEIGHT=20"));
    ExpectAt(unnamed.canvas.sheet.strokes.at(0).points[2], X + 25.4f, Y + 2.54f);
    EXPECT_TRUE(unnamed.canvas.sheet.texts.empty());
}

TEST(AltiumTexts, PlacementByKindAndOrientation) {
    struct Case {
        const char* name;
        int record;
        std::string fields;
        float x, y, rotation, sizeMM;
        const char* kind;
        uint8_t red;
    };
    // RECORD is passed both in the fields and as the third argument. Kind and colour follow the
    // record: 34 is refdes, 4 and 28 are plain, 25 is net with red 20, and 41 has red 60 and
    // becomes "value" only with OWNERINDEX. Designators and owned parameters at orientation 2 turn
    // upright and shift left by bytes × size × 0.6, e.g. "R12" at 1.75 mm gives 3 × 1.75 × 0.6 =
    // 3.15 mm. Parameters default to 1.55 mm, the rest to 1.75 mm.
    const Case cases[] = {
        {"designator at 180 turned, moved left by N s 0.6", 34, "|TEXT=R12|ORIENTATION=2", X - 3 * 1.75f * 0.6f, Y, 0,
         1.75f, "refdes", 0},
        {"label at 180 starts at its location", 4, "|TEXT=R12|ORIENTATION=2", X, Y, 0, 1.75f, "plain", 0},
        {"text frame at 270 not moved", 28, "|TEXT=ab|ORIENTATION=3", X, Y, 90, 1.75f, "plain", 0},
        {"net label at 270 turned, moved down by its size", 25, "|TEXT=N|ORIENTATION=3", X, Y - 1.75f, 90, 1.75f, "net",
         20},
        {"net label at 90 stays", 25, "|TEXT=N|ORIENTATION=1", X, Y, 90, 1.75f, "net", 20},
        {"orientation taken modulo 4", 25, "|TEXT=N|ORIENTATION=4", X, Y, 0, 1.75f, "net", 20},
        {"parameter without owner", 41, "|TEXT=P", X, Y, 0, 1.55f, "plain", 60},
        {"parameter owned by any record", 41, "|TEXT=P|OWNERINDEX=7", X, Y, 0, 1.55f, "value", 60},
        {"parameter at 180 moved like a designator", 41, "|TEXT=PP|ORIENTATION=2|OWNERINDEX=7", X - 2 * 1.55f * 0.6f, Y,
         0, 1.55f, "value", 60},
        {"font from the table", 34, "|TEXT=R|FONTID=3", X, Y, 0, 2.5f, "refdes", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::AltiumPage page;
        // Only the case with FONTID=3 reads this entry; every other case gets its record's default
        // size.
        page.fontMM[3] = 2.5f;
        sch::DrawAltiumText(page, Rec("|RECORD=" + std::to_string(c.record) + kAt + c.fields), c.record);
        ASSERT_EQ(page.canvas.sheet.texts.size(), 1u);
        const sch::TextItem& t = page.canvas.sheet.texts[0];
        ExpectAt(t.pos, c.x, c.y);
        EXPECT_NEAR(t.rotation, c.rotation, 1e-4);
        EXPECT_FLOAT_EQ(t.size, c.sizeMM * k);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.color.r, c.red);
        // The text's final position widens the box.
        EXPECT_EQ(page.canvas.ext.minX, t.pos.x);
        EXPECT_EQ(page.canvas.ext.minY, t.pos.y);
    }
    // An empty TEXT draws nothing for each of the five record types and leaves the extent box
    // invalid.
    for (int record : {4, 25, 28, 34, 41}) {
        sch::AltiumPage page;
        sch::DrawAltiumText(page, Rec("|RECORD=" + std::to_string(record) + kAt + "|TEXT="), record);
        EXPECT_TRUE(page.canvas.sheet.texts.empty());
        EXPECT_FALSE(page.canvas.ext.valid);
    }
}

// A text frame writes a line break as "~1"; other texts keep it.
TEST(AltiumTexts, TextFrameLineBreaks) {
    struct Case {
        int record;
        const char* text;
        const char* shown;
    };
    // Record 28 turns "~1" into a newline. In "a~~1b" the first "~" stays because the character
    // after it is not "1", and a lone or trailing "~" is kept. Record 4 keeps "a~1b" as written.
    const Case cases[] = {
        {28, "3V3~1EN~1VP", "3V3\nEN\nVP"}, {28, "~1a~1", "\na\n"}, {28, "a~~1b", "a~\nb"},
        {28, "a~b~", "a~b~"},               {4, "a~1b", "a~1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sch::AltiumPage page;
        sch::DrawAltiumText(page, Rec("|RECORD=" + std::to_string(c.record) + kAt + "|TEXT=" + c.text), c.record);
        ASSERT_EQ(page.canvas.sheet.texts.size(), 1u);
        EXPECT_EQ(page.canvas.sheet.texts[0].text, c.shown);
    }
}

}  // namespace
