// Altium reader on documents written here: form detection and its log lines, the font and component
// tables, visibility, the graphic primitives, and the same records as ASCII text and as a compound
// file giving one model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "altium/altium.h"
#include "containers/cfb.h"
#include "cfb_writer.h"
#include "flog.h"
#include "reader_check.h"
#include "sch.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// Points per millimetre (72 / 25.4); the sheet holds sizes, widths and positions in points, so
// expected values are written as millimetres times k.
constexpr float k = 2.8346457f;
const char* kAsciiHeader = "|HEADER=Protel for Windows - Schematic Capture Ascii File Version 5.0|WEIGHT=9";
const char* kBinaryHeader = "|HEADER=Protel for Windows - Schematic Capture Binary File Version 5.0|WEIGHT=9";
// A wire from (-254, -254) to (254, 254) mm fixes the page box, so points map back to millimetres.
const char* kFrame = "|RECORD=27|LOCATIONCOUNT=2|X1=-1000|Y1=-1000|X2=1000|Y2=1000";

// Builds an ASCII SchDoc: the header line, then one line per record, each ended by CR LF. An empty
// list gives a file of the header alone, which the loader rejects as having no records.
std::string Ascii(const std::vector<std::string>& records) {
    std::string text = std::string(kAsciiHeader) + "\r\n";
    for (const std::string& r : records) text += r + "\r\n";
    return text;
}

// Frames each record as a 4-byte little-endian length, the body, then a zero byte that the length
// counts; for example "|RECORD=31" is 10 bytes and gets the length 11, written as 0B 00 00 00. The
// binary header goes first, and for bodies under 16 MiB the top byte of the length, which the
// records test reads as a type, stays zero.
std::vector<uint8_t> Stream(const std::vector<std::string>& records) {
    std::vector<uint8_t> out;
    auto add = [&](const std::string& body) {
        const uint32_t length = uint32_t(body.size() + 1);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
        out.push_back(0);
    };
    add(kBinaryHeader);
    for (const std::string& r : records) add(r);
    return out;
}

// Builds a compound file whose FileHeader stream holds the records and whose Storage stream holds
// only the header record; the Additional stream is added only when records are given for it.
std::vector<uint8_t> Compound(const std::vector<std::string>& records,
                              const std::vector<std::string>& additional = {}) {
    std::vector<cfbtest::Entry> entries = {{"FileHeader", Stream(records)}, {"Storage", Stream({})}};
    if (!additional.empty()) entries.push_back({"Additional", Stream(additional)});
    return cfbtest::Build(entries).bytes;
}

// Both overloads load under the name "mem.SchDoc", which DetectionAndFailures expects to find in
// doc.source after a successful load.
bool Load(const std::string& text, sch::SchDoc& doc) {
    return sch::LoadAltiumSchFromMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "mem.SchDoc", doc);
}
bool Load(const std::vector<uint8_t>& bytes, sch::SchDoc& doc) {
    return sch::LoadAltiumSchFromMemory(bytes.data(), bytes.size(), "mem.SchDoc", doc);
}

// The sheet of a document drawn with kFrame plus the given records.
sch::Sheet Framed(const std::vector<std::string>& records) {
    // kFrame goes first, so it is record 0 for OWNERINDEX and strokes[0] of the sheet; the
    // caller's records start at index 1 and their strokes at 1.
    std::vector<std::string> all = {kFrame};
    all.insert(all.end(), records.begin(), records.end());
    sch::SchDoc doc;
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function with a
    // value; a failed load yields an empty Sheet, so the caller's own checks fail.
    EXPECT_TRUE(Load(Ascii(all), doc));
    return doc.sheets.empty() ? sch::Sheet() : doc.sheets[0];
}

// Undoes the page mapping: points to millimetres, then minus the 5 mm margin and the frame's
// corner at -254 mm; for example the page point 5 * k maps back to -254 mm.
sch::Point Mm(sch::Point p) { return {p.x / k - 5 - 254, p.y / k - 5 - 254}; }

// A tolerance of 2e-3 mm absorbs the float rounding of the k scaling and the trigonometry of arcs.
void ExpectMm(sch::Point pagePt, float x, float y) {
    const sch::Point p = Mm(pagePt);
    EXPECT_NEAR(p.x, x, 2e-3);
    EXPECT_NEAR(p.y, y, 2e-3);
}

// Sends the log to a temporary file named after the process id so that test processes running in
// parallel do not share one; take() returns the text so far and restarts the log, so that each
// take() sees only what was written since the one before.
struct LogCapture {
    fs::path path = fs::temp_directory_path() / ("altium_reader_test_" + std::to_string(getpid()) + ".log");
    LogCapture() { flog_init(path); }
    ~LogCapture() { fs::remove(path); }
    std::string take() {
        std::string text = ReadFile(path);
        flog_init(path);
        return text;
    }
};

TEST(AltiumReader, DetectionAndFailures) {
    LogCapture log;
    const std::string header = kAsciiHeader;
    // The header text starts at byte 600, past the 512 bytes that the case name says are searched
    // for it.
    std::string late(600, ' ');
    late += header + "\n|RECORD=13\n";
    // The compound signature alone, 8 bytes, with nothing of a compound file after it.
    std::string smallCfb(reinterpret_cast<const char*>(sch::kCFBMagic), 8);
    // 1024 bytes that start with the compound signature but hold nothing a compound reader can
    // parse; the loader still takes them as compound and logs the missing FileHeader stream.
    std::vector<uint8_t> garbage(1024, 0xAB);
    std::copy(sch::kCFBMagic, sch::kCFBMagic + 8, garbage.begin());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* logged;  // null: nothing logged
    };
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const Case cases[] = {
        {"15 bytes", bytes(header.substr(0, 15)), false, nullptr},
        {"header text after byte 512", bytes(late), false, nullptr},
        {"short file with the compound signature and no header text", bytes(smallCfb + "|RECORD=13|\n"), false,
         nullptr},
        {"short file with the compound signature read as text", bytes(smallCfb + header + "\n|RECORD=13\n"), true,
         "Altium SchDoc load OK: 1 records -> 1 strokes, 0 fills, 0 texts"},
        {"compound file that does not parse", garbage, false, "Altium SchDoc CFB missing FileHeader stream"},
        {"compound file without FileHeader", cfbtest::Build({{"Other", bytes("|RECORD=13")}}).bytes, false,
         "Altium SchDoc CFB missing FileHeader stream"},
        {"only the header record", bytes(Ascii({})), false, "Altium SchDoc contained no records"},
        {"compound file with only the header record", Compound({}), false, "Altium SchDoc contained no records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::SchDoc doc;
        // The doc is seeded with a format and a sheet so that a failed load can be seen to leave
        // it unchanged and a good one to append to it.
        doc.format = "before";
        doc.sheets.resize(1);
        EXPECT_EQ(Load(c.bytes, doc), c.ok);
        const std::string logged = log.take();
        if (c.logged)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        else
            EXPECT_EQ(logged, "");
        if (c.ok) {
            EXPECT_EQ(doc.format, "altium");
            EXPECT_EQ(doc.source, "mem.SchDoc");
            EXPECT_EQ(doc.sheets.size(), 2u);  // appended after the sheet already there
        } else {
            EXPECT_EQ(doc.format, "before");
            EXPECT_EQ(doc.source, "");
            EXPECT_EQ(doc.sheets.size(), 1u);
        }
    }
    sch::SchDoc doc;
    // A null buffer with a nonzero size fails rather than being read.
    EXPECT_FALSE(sch::LoadAltiumSchFromMemory(nullptr, 100, "x", doc));
}

TEST(AltiumReader, FileEntry) {
    LogCapture log;
    const ScratchDir scratch("altium_entry");
    const fs::path& dir = scratch.path;
    sch::SchDoc doc;
    // A path that does not exist and, below, a directory both give the same "cannot open" log
    // line.
    EXPECT_FALSE(sch::LoadAltiumSch((dir / "missing.SchDoc").string(), doc));
    EXPECT_NE(log.take().find("cannot open Altium SchDoc: "), std::string::npos);

    EXPECT_FALSE(sch::LoadAltiumSch(dir.string(), doc));
    EXPECT_NE(log.take().find("cannot open Altium SchDoc: "), std::string::npos);

    // An empty file fails without logging anything.
    std::ofstream(dir / "empty.SchDoc").close();
    EXPECT_FALSE(sch::LoadAltiumSch((dir / "empty.SchDoc").string(), doc));
    EXPECT_EQ(log.take(), "");

    // Past 256 MiB the file is refused before anything is read (a sparse file costs no disk).
    const fs::path big = dir / "big.SchDoc";
    std::ofstream(big).close();
    fs::resize_file(big, (uint64_t(256) << 20) + 1);
    EXPECT_FALSE(sch::LoadAltiumSch(big.string(), doc));
    EXPECT_NE(log.take().find("Altium SchDoc too large"), std::string::npos);

    const std::string text = Ascii({"|RECORD=31", "|RECORD=29|LOCATION.X=10"});
    std::ofstream(dir / "ok.SchDoc", std::ios::binary) << text;
    EXPECT_TRUE(sch::LoadAltiumSch((dir / "ok.SchDoc").string(), doc));
    EXPECT_EQ(doc.source, (dir / "ok.SchDoc").string());
    // The two records counted leave out the header line; the font table draws nothing and the
    // junction gives the one fill.
    EXPECT_NE(log.take().find("Altium SchDoc load OK: 2 records -> 0 strokes, 1 fills, 0 texts"), std::string::npos);
    // The same doc takes every load in this test, and only this last load succeeds, so it holds
    // exactly one sheet.
    EXPECT_EQ(doc.sheets.size(), 1u);
}

TEST(AltiumReader, NothingDrawnGivesTheBlankPage) {
    sch::SchDoc doc;
    ASSERT_TRUE(Load(Ascii({"|RECORD=31|FONTIDCOUNT=1|SIZE1=10", "|RECORD=1|CURRENTPARTID=1"}), doc));
    ASSERT_EQ(doc.sheets.size(), 1u);
    const sch::Sheet& s = doc.sheets[0];
    EXPECT_EQ(s.name, "Sheet");
    // With nothing drawn the page falls back to 307 by 220 mm: 307 * k is 870.24 and 220 * k is
    // 623.62.
    EXPECT_NEAR(s.width, 870.24f, 0.01f);
    EXPECT_NEAR(s.height, 623.62f, 0.01f);
    EXPECT_TRUE(s.strokes.empty() && s.fills.empty() && s.texts.empty());
}

TEST(AltiumReader, FontTable) {
    const sch::Sheet s = Framed({
        "|RECORD=31|FONTIDCOUNT=3|SIZE1=8",
        "|RECORD=31|FONTIDCOUNT=2|SIZE2=4",  // a later sheet record overwrites the ids it lists
        "|RECORD=4|TEXT=a|FONTID=1",
        "|RECORD=4|TEXT=b|FONTID=2",
        "|RECORD=4|TEXT=c|FONTID=3",
        "|RECORD=41|TEXT=d|FONTID=9",
        "|RECORD=41|TEXT=e",
    });
    // Ids 1 and 2 come from the second record and id 3 from the first; a size missing from the
    // record that lists an id reads as 10.
    ASSERT_EQ(s.texts.size(), 5u);
    EXPECT_FLOAT_EQ(s.texts[0].size, 1.75f * k);  // SIZE1 missing in the second record: 10 * 0.175
    EXPECT_FLOAT_EQ(s.texts[1].size, 1.0f * k);   // 0.7 raised to 1
    // Id 3 is listed only by the first record, whose SIZE3 is missing, so it also reads as 10 and
    // gives 1.75 mm.
    EXPECT_FLOAT_EQ(s.texts[2].size, 1.75f * k);
    EXPECT_FLOAT_EQ(s.texts[3].size, 1.55f * k);  // id not in the table: the parameter default
    EXPECT_FLOAT_EQ(s.texts[4].size, 1.55f * k);

    // A huge declared count is bounded by the record's fields, yet the listed sizes still apply.
    const sch::Sheet h = Framed(
        {"|RECORD=31|FONTIDCOUNT=2000000000|SIZE1=8", "|RECORD=25|TEXT=n|FONTID=1", "|RECORD=41|TEXT=p|FONTID=5"});
    ASSERT_EQ(h.texts.size(), 2u);
    // SIZE1=8 gives 8 * 0.175 = 1.4 mm, even though the count declared with it is far larger than
    // the fields present.
    EXPECT_FLOAT_EQ(h.texts[0].size, 1.4f * k);
    EXPECT_FLOAT_EQ(h.texts[1].size, 1.55f * k);
}

TEST(AltiumReader, Visibility) {
    struct Case {
        const char* name;
        // The component or other record that the child names by OWNERINDEX=0.
        const char* owner;  // record 0
        const char* child;  // record 2, a line (record 1 is the frame)
        bool shown;
    };
    const char* comp = "|RECORD=1";
    const Case cases[] = {
        {"part 1 of a component without CURRENTPARTID", comp, "|OWNERINDEX=0|OWNERPARTID=1", true},
        {"part 2 of a component on part 1", comp, "|OWNERINDEX=0|OWNERPARTID=2", false},
        {"part -1 shows with every part", "|RECORD=1|CURRENTPARTID=3", "|OWNERINDEX=0|OWNERPARTID=-1", true},
        {"part 0 shows with every part", "|RECORD=1|CURRENTPARTID=3", "|OWNERINDEX=0|OWNERPARTID=0", true},
        {"CURRENTPARTID 0 counts as part 1", "|RECORD=1|CURRENTPARTID=0", "|OWNERINDEX=0|OWNERPARTID=1", true},
        {"the placed part of a multi-part component", "|RECORD=1|CURRENTPARTID=2", "|OWNERINDEX=0|OWNERPARTID=2", true},
        {"display mode 1 hides children without mode 1", "|RECORD=1|DISPLAYMODE=1", "|OWNERINDEX=0", false},
        {"display mode 1 shows children of mode 1", "|RECORD=1|DISPLAYMODE=1", "|OWNERINDEX=0|OWNERPARTDISPLAYMODE=1",
         true},
        {"display mode 0 hides children of mode 1", comp, "|OWNERINDEX=0|OWNERPARTDISPLAYMODE=1", false},
        {"owner is a wire", "|RECORD=27", "|OWNERINDEX=1|OWNERPARTID=5|OWNERPARTDISPLAYMODE=3", true},
        {"owner out of range", comp, "|OWNERINDEX=999|OWNERPARTID=5", true},
        {"ISHIDDEN", "|RECORD=27", "|ISHIDDEN=T", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sch::SchDoc doc;
        // Record order: the owner is at index 0, kFrame at 1 and the line at 2, so a shown line
        // gives two strokes and a hidden one leaves only the frame's.
        ASSERT_TRUE(Load(Ascii({c.owner, kFrame, std::string("|RECORD=13|CORNER.X=10") + c.child}), doc));
        EXPECT_EQ(doc.sheets[0].strokes.size(), c.shown ? 2u : 1u);
    }
}

// Records of the stream "Additional" are numbered after those of "FileHeader".
TEST(AltiumReader, AdditionalRecordsFollowFileHeader) {
    sch::SchDoc doc;
    ASSERT_TRUE(Load(
        Compound({"|RECORD=1", kFrame}, {"|RECORD=1|CURRENTPARTID=2", "|RECORD=13|OWNERINDEX=2|OWNERPARTID=1"}), doc));
    EXPECT_EQ(doc.sheets[0].strokes.size(), 1u);
    ASSERT_TRUE(Load(
        Compound({"|RECORD=1", kFrame}, {"|RECORD=1|CURRENTPARTID=2", "|RECORD=13|OWNERINDEX=2|OWNERPARTID=2"}), doc));
    // The doc is reused, so the second load appended sheets[1].
    EXPECT_EQ(doc.sheets[1].strokes.size(), 2u);
}

TEST(AltiumReader, Polylines) {
    const sch::Sheet s = Framed({
        "|RECORD=6|LOCATIONCOUNT=1|X1=10|Y1=10",
        "|RECORD=7|LOCATIONCOUNT=2|X1=10|Y1=10|X2=20|Y2=20|ISSOLID=T",
        "|RECORD=5|LOCATIONCOUNT=4|X1=0|Y1=0|X2=10|Y2=0|X3=10|Y3=10|X4=0|Y4=10|COLOR=255",
        "|RECORD=26|LOCATIONCOUNT=2|X1=0|Y1=0|X2=0|Y2=100",
        "|RECORD=6|LOCATIONCOUNT=3|X1=100|Y1=0|X2=0|Y2=0",
        "|RECORD=6|LOCATIONCOUNT=1000000000|X1=1|Y1=1|X2=2|Y2=2",
    });
    // Five strokes: the frame, the four-vertex record 5, record 26, and the two open polylines of
    // record 6; the one-vertex polyline and the two-vertex record 7 draw nothing.
    ASSERT_EQ(s.strokes.size(), 5u);
    const sch::Stroke& bezier = s.strokes[1];
    ASSERT_EQ(bezier.points.size(), 4u);  // control points joined straight: 3 segments
    // The third control point (10, 10) in units of 0.254 mm is 2.54 mm on each axis.
    ExpectMm(bezier.points[2], 2.54f, 2.54f);
    EXPECT_EQ(bezier.color.r, 255);
    // Without LINEWIDTH the width is 0.18 mm, the same as the frame wire below.
    EXPECT_FLOAT_EQ(bezier.width, 0.18f * k);
    const sch::Stroke& bus = s.strokes[2];
    EXPECT_EQ(bus.color.r, 120);
    EXPECT_FLOAT_EQ(bus.width, 0.4f * k);
    EXPECT_FLOAT_EQ(s.strokes[0].width, 0.18f * k);
    EXPECT_EQ(s.strokes[0].color.g, 120);       // wires are net green
    // LOCATIONCOUNT=3 with only two vertices listed still gives three points; the third, missing
    // from the record, reads as (0, 0).
    ASSERT_EQ(s.strokes[3].points.size(), 3u);  // a missing vertex reads as (0, 0)
    ExpectMm(s.strokes[3].points[2], 0, 0);
    // LOCATIONCOUNT of a billion is capped at the record's six fields, so six points are made,
    // those not listed read as (0, 0).
    EXPECT_EQ(s.strokes[4].points.size(), 6u);  // bounded by the record's six fields
    EXPECT_TRUE(s.fills.empty());
}

TEST(AltiumReader, ArcsAndEllipses) {
    struct Case {
        const char* name;
        std::string record;
        size_t points;                                       // 0: nothing drawn
        float firstX = 0, firstY = 0, lastX = 0, lastY = 0;  // millimetres
    };
    // RADIUS is in units of 0.254 mm, so 10 units is 2.54 mm.
    const float r = 2.54f;  // RADIUS=10
    // The point counts show one segment per 10 degrees, with at least 8: a full turn gives 36
    // segments and 37 points, 180 degrees gives 19 points, and 45 degrees gives 8 segments rather
    // than 5.
    const Case cases[] = {
        {"equal angles draw a full circle", "|RECORD=12|RADIUS=10|STARTANGLE=30|ENDANGLE=30", 37, r, 0, r, 0},
        {"270 to 90 sweeps 180 degrees", "|RECORD=12|RADIUS=10|STARTANGLE=270|ENDANGLE=90", 19, 0, -r, 0, r},
        {"45 degrees still use 8 segments", "|RECORD=11|RADIUS=10|STARTANGLE=0|ENDANGLE=45", 9, r, 0, r * 0.70710678f,
         r * 0.70710678f},
        {"missing angles: a full turn", "|RECORD=12|RADIUS=10", 37, r, 0, r, 0},
        {"an ellipse ignores its angles", "|RECORD=8|RADIUS=10|SECONDARYRADIUS=20|STARTANGLE=0|ENDANGLE=90", 37, r, 0,
         r, 0},
        {"radius missing", "|RECORD=12|STARTANGLE=0|ENDANGLE=90", 0},
        {"negative radius", "|RECORD=8|RADIUS=-5", 0},
        {"start angle not a number", "|RECORD=12|RADIUS=10|STARTANGLE=nan|ENDANGLE=90", 0},
        {"end angle infinite", "|RECORD=12|RADIUS=10|STARTANGLE=0|ENDANGLE=inf", 0},
        {"more than a turn is drawn as one turn", "|RECORD=12|RADIUS=10|STARTANGLE=90|ENDANGLE=1e30", 37, 0, r, 0, r},
        {"huge negative sweep: the fewest segments", "|RECORD=12|RADIUS=10|STARTANGLE=1e30|ENDANGLE=-1e30", 9, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sch::Sheet s = Framed({c.record});
        // The frame's stroke is always there; a drawn arc adds a second one.
        ASSERT_EQ(s.strokes.size(), c.points ? 2u : 1u);
        if (!c.points) continue;
        const sch::Stroke& arc = s.strokes[1];
        EXPECT_EQ(arc.points.size(), c.points);
        if (std::isnan(c.firstX)) continue;  // ends not checked
        ExpectMm(arc.points.front(), c.firstX, c.firstY);
        ExpectMm(arc.points.back(), c.lastX, c.lastY);
    }
    // SECONDARYRADIUS is the vertical radius; a solid ellipse is filled with the same points.
    const sch::Sheet e = Framed({"|RECORD=8|RADIUS=10|SECONDARYRADIUS=20|ISSOLID=T"});
    // Point 9 of 37 lies at 90 degrees (9 * 10), where the vertical radius of 20 units gives 5.08
    // mm.
    ExpectMm(e.strokes[1].points[9], 0, 5.08f);
    ASSERT_EQ(e.fills.size(), 1u);
    EXPECT_EQ(e.fills[0].points.size(), 37u);
    // A solid ellipse without AREACOLOR is filled dark grey, red channel 40.
    EXPECT_EQ(e.fills[0].color.r, 40);
}

TEST(AltiumReader, BoxesAndPolygons) {
    const sch::Sheet s = Framed({
        "|RECORD=14|LOCATION.X=0|LOCATION.Y=0|CORNER.X=100|CORNER.Y=50|ISSOLID=T|TRANSPARENT=T",
        "|RECORD=14|LOCATION.X=0|LOCATION.Y=0|CORNER.X=100|CORNER.Y=50|ISSOLID=T|COLOR=16777215",
        "|RECORD=15|LOCATION.X=10|LOCATION.Y=100|XSIZE=40|YSIZE=20|ISSOLID=T|AREACOLOR=255",
        "|RECORD=15|LOCATION.X=10|LOCATION.Y=100|XSIZE=40|YSIZE=20|CORNER.X=30|CORNER.Y=130",
        "|RECORD=7|LOCATIONCOUNT=3|X1=0|Y1=0|X2=10|Y2=0|X3=0|Y3=10|ISSOLID=T|TRANSPARENT=T",
    });
    // Six strokes, one for the frame and one for each record; only three of the four solid records
    // give a fill.
    ASSERT_EQ(s.strokes.size(), 6u);
    ASSERT_EQ(s.fills.size(), 3u);
    // Solid rectangle: pale yellow fill without AREACOLOR; a white outline falls back to dark grey.
    EXPECT_EQ(s.fills[0].points.size(), 4u);
    EXPECT_EQ(s.fills[0].color.b, 210);
    EXPECT_EQ(s.strokes[2].color.r, 40);
    // The rectangle's outline closes on itself in 5 points; the third is the far corner (100, 50),
    // which is 25.4 by 12.7 mm.
    ASSERT_EQ(s.strokes[1].points.size(), 5u);
    ExpectMm(s.strokes[1].points[2], 25.4f, 12.7f);
    // Sheet symbol hangs down from its location; with CORNER.X the corner wins.
    EXPECT_EQ(s.fills[1].color.r, 255);
    // At (10, 100) with XSIZE 40 and YSIZE 20, the far corner is (50, 80), which is 12.7 by 20.32
    // mm.
    ExpectMm(s.strokes[3].points[2], 12.7f, 20.32f);
    // CORNER (30, 130) overrides XSIZE and YSIZE: 7.62 by 33.02 mm.
    ExpectMm(s.strokes[4].points[2], 7.62f, 33.02f);
    // Polygon: the fill holds the vertices, the outline closes back to the first.
    EXPECT_EQ(s.fills[2].points.size(), 3u);
    ASSERT_EQ(s.strokes[5].points.size(), 4u);
    // The closing fourth point is the first vertex again.
    ExpectMm(s.strokes[5].points[3], 0, 0);
}

TEST(AltiumReader, JunctionsAndMarks) {
    sch::SchDoc doc;
    ASSERT_TRUE(Load(Ascii({"|RECORD=29|LOCATION.X=0|LOCATION.Y=0"}), doc));
    const sch::Sheet& s = doc.sheets[0];
    // No frame, so the box is the junction's centre plus the 5 mm margin on each side: 10 mm, not
    // widened by the dot's radius.
    EXPECT_NEAR(s.width, 10 * k, 1e-3);  // only the centre widens the box
    ASSERT_EQ(s.fills.size(), 1u);
    ASSERT_EQ(s.fills[0].points.size(), 8u);
    // The dot is an octagon of radius 0.45 mm around the centre at 5 mm: point 0 at 5.45 mm and
    // point 4, opposite it, at 4.55 mm.
    EXPECT_NEAR(s.fills[0].points[0].x, 5.45f * k, 1e-3);
    EXPECT_NEAR(s.fills[0].points[4].x, 4.55f * k, 1e-3);
    EXPECT_EQ(s.fills[0].color.g, 120);

    const sch::Sheet m = Framed(
        {"|RECORD=22|LOCATION.X=100|LOCATION.Y=100", "|RECORD=37|LOCATION.X=0|LOCATION.Y=0|CORNER.X=10|CORNER.Y=10"});
    ASSERT_EQ(m.strokes.size(), 4u);
    ExpectMm(m.strokes[1].points[0], 25.4f - 0.8f, 25.4f - 0.8f);
    ExpectMm(m.strokes[2].points[1], 25.4f + 0.8f, 25.4f - 0.8f);
    // 0.42519688 pt is 0.15 mm.
    EXPECT_FLOAT_EQ(m.strokes[1].width, 0.42519688f);
    EXPECT_EQ(m.strokes[1].color.r, 140);
    EXPECT_EQ(m.strokes[3].color.g, 120);
}

// Every kind outside the dispatch table draws nothing.
TEST(AltiumReader, UnknownKindsDrawNothing) {
    std::vector<std::string> records;
    // Each record carries fields that drawn kinds read, so nothing is drawn only because the kind
    // is left undrawn; kinds 1 and 31 are among them, since the component and the font table draw
    // nothing themselves.
    for (int kind : {-1, 0, 1, 3, 9, 10, 16, 19, 20, 21, 23, 24, 30, 31, 32, 33, 35, 36, 38, 39, 40, 42, 225})
        records.push_back("|RECORD=" + std::to_string(kind) +
                          "|LOCATION.X=10|CORNER.X=20|LOCATIONCOUNT=2|X2=5|RADIUS=4|TEXT=t|NAME=n");
    const sch::Sheet s = Framed(records);
    EXPECT_EQ(s.strokes.size(), 1u);
    EXPECT_TRUE(s.fills.empty());
    EXPECT_TRUE(s.texts.empty());
}

TEST(AltiumReader, ParameterIndirection) {
    const sch::Sheet s = Framed({
        "|RECORD=1",                                               // 1
        "|RECORD=41|OWNERINDEX=1|NAME=Value|TEXT=10k|ISHIDDEN=T",  // hidden, yet lends its text
        "|RECORD=41|OWNERINDEX=1|TEXT==value",
        "|RECORD=41|OWNERINDEX=1|TEXT==Missing",
        "|RECORD=41|OWNERINDEX=0|TEXT==Value",  // owned by the frame wire
        "|RECORD=41|OWNERINDEX=1|TEXT=*",
        "|RECORD=41|OWNERINDEX=1|TEXT==",
        "|RECORD=41|TEXT=Sheet note",
        "|RECORD=41|OWNERINDEX=0|TEXT=owned",
    });
    std::vector<std::pair<std::string, std::string>> texts;
    for (const sch::TextItem& t : s.texts) texts.push_back({t.text, t.kind});
    // "=value" takes the text of the hidden Value parameter (10k), whatever the case; "=Missing",
    // "=Value" under the frame wire, and "*" draw nothing; a lone "=" stays as written; texts with
    // an owner get the kind "value" and the one without gets "plain".
    EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{
                         {"10k", "value"}, {"=", "value"}, {"Sheet note", "plain"}, {"owned", "value"}}));
}

// A label or text frame of the sheet whose whole text is "=" and the name of a parameter the sheet
// itself holds (any case, hidden or not) shows that parameter's text, nothing when it is unset ("*")
// or empty. Everything else reads on the page as written: names the sheet does not hold (project
// parameters, system values, a component's parameter), names among other words, a component's own
// texts; text frames still break their lines at "~1".
TEST(AltiumReader, SheetTextsNamingParameters) {
    const std::vector<std::string> sheet = {
        kFrame,
        "|RECORD=1",   // 1: a component
        "|RECORD=39",  // 2: the sheet's template, which owns the title block's texts
        "|RECORD=41|NAME=Title|TEXT=LMS misc|ISHIDDEN=T",
        "|RECORD=41|NAME=revision|TEXT=v1.4|ISHIDDEN=T",
        "|RECORD=41|NAME=CurrentTime|TEXT=*|ISHIDDEN=T",
        "|RECORD=41|NAME=Drawn|ISHIDDEN=T",
        "|RECORD=41|OWNERINDEX=1|NAME=Organization|TEXT=component's|ISHIDDEN=T",
    };
    struct Case {
        const char* name;
        const char* record;
        const char* shown;  // null: nothing drawn
    };
    const Case cases[] = {
        {"a name the sheet holds", "|RECORD=4|OWNERINDEX=2|TEXT==TITLE", "LMS misc"},
        {"in a text frame", "|RECORD=28|TEXT==Revision", "v1.4"},
        {"unset", "|RECORD=4|OWNERINDEX=2|TEXT==CurrentTime", nullptr},
        {"held but empty", "|RECORD=4|TEXT==Drawn", nullptr},
        {"a project parameter", "|RECORD=4|OWNERINDEX=2|TEXT==PROJECT_TITLE_LINE_1", "=PROJECT_TITLE_LINE_1"},
        {"a system value", "|RECORD=28|TEXT==CurrentDate", "=CurrentDate"},
        {"a component's parameter", "|RECORD=4|TEXT==Organization", "=Organization"},
        {"a lone =", "|RECORD=4|TEXT==", "="},
        {"*", "|RECORD=4|TEXT=*", "*"},
        {"several words", "|RECORD=28|TEXT==SheetNumber of  =SheetTotal", "=SheetNumber of  =SheetTotal"},
        {"a name and a blank", "|RECORD=4|TEXT==Title ", "=Title "},
        {"a frame of lines with names", "|RECORD=28|TEXT=Rev =Revision~1=Title~1=title", "Rev =Revision\n=Title\n=title"},
        {"a component's label", "|RECORD=4|OWNERINDEX=1|TEXT==Title", "=Title"},
        {"a component's frame", "|RECORD=28|OWNERINDEX=1|TEXT==Title~1=Revision", "=Title\n=Revision"},
    };
    std::vector<std::string> all = sheet;
    std::vector<std::string> shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is loaded on its own over the shared sheet records, so that exactly one text
        // or none is expected.
        std::vector<std::string> records = sheet;
        records.push_back(c.record);
        sch::SchDoc doc;
        ASSERT_TRUE(Load(Ascii(records), doc));
        const std::vector<sch::TextItem>& texts = doc.sheets[0].texts;
        if (!c.shown) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.shown);
        // One below the other, so that pdftotext reads each on lines of its own.
        all.push_back(c.record + std::string("|LOCATION.Y=") + std::to_string(-60 * static_cast<int>(all.size())));
        shown.push_back(c.shown);
    }

    // On the page, as pdftotext reads it (without blanks), every text stands as written.
    sch::SchDoc doc;
    ASSERT_TRUE(Load(Ascii(all), doc));
    int pages = 0;
    // Renders the doc and reads back the text of its pages; NoBlanks strips blanks from both sides
    // before comparing, since the existing comment says the text is read without them.
    const std::string page = readercheck::ConvertAndRead(doc, pages);
    EXPECT_EQ(pages, 1);
    for (const std::string& text : shown) EXPECT_NE(page.find(readercheck::NoBlanks(text)), std::string::npos) << text;
}

// What implementation records (kinds 44 to 48) own, directly or through one another, is not drawn;
// an owner loop among other records ends the walk.
TEST(AltiumReader, ImplementationRecordsOwnNothingDrawn) {
    const sch::Sheet s = Framed({
        "|RECORD=1",                               // 1
        "|RECORD=44|OWNERINDEX=1",                 // 2: implementation list
        "|RECORD=45|OWNERINDEX=2",                 // 3: implementation
        "|RECORD=46|OWNERINDEX=3",                 // 4: map definer list
        "|RECORD=41|OWNERINDEX=1|TEXT=R1",         // the component's own parameter
        "|RECORD=41|OWNERINDEX=2|TEXT=@DESIGNATOR",
        "|RECORD=41|OWNERINDEX=3|TEXT=%1",
        "|RECORD=41|OWNERINDEX=4|TEXT=@VALUE",
        "|RECORD=48|OWNERINDEX=0",                 // 9: owned by the frame
        "|RECORD=13|OWNERINDEX=9|CORNER.X=10",     // 10: a line under it
        "|RECORD=4|OWNERINDEX=10|TEXT=deep",       // through the line
        "|RECORD=4|OWNERINDEX=13|TEXT=loop a",     // 12
        "|RECORD=4|OWNERINDEX=12|TEXT=loop b",     // 13
    });
    std::vector<std::string> texts;
    for (const sch::TextItem& t : s.texts) texts.push_back(t.text);
    // Only the component's own parameter and the two texts that own each other are drawn; the
    // texts under records 44 to 46, the line under record 48 and the text under that line are all
    // dropped.
    EXPECT_EQ(texts, (std::vector<std::string>{"R1", "loop a", "loop b"}));
    // The line under record 48 is dropped too, leaving only the frame's stroke.
    EXPECT_EQ(s.strokes.size(), 1u);
}

TEST(AltiumReader, AsciiAndCompoundFileGiveOneModel) {
    const std::vector<std::string> records = {
        "|RECORD=31|FONTIDCOUNT=2|SIZE1=10|SIZE2=14",
        "|RECORD=1|CURRENTPARTID=1|LIBREFERENCE=Res",
        "|RECORD=2|OWNERINDEX=1|OWNERPARTID=1|LOCATION.X=100|LOCATION.Y=200|PINLENGTH=30|PINCONGLOMERATE=56|NAME=IN|"
        "DESIGNATOR=1",
        "|RECORD=2|OWNERINDEX=1|OWNERPARTID=2|LOCATION.X=100|LOCATION.Y=200|NAME=OTHERPART|PINCONGLOMERATE=8",
        "|RECORD=34|OWNERINDEX=1|LOCATION.X=90|LOCATION.Y=210|TEXT=R1|FONTID=2|ORIENTATION=2",
        "|RECORD=41|OWNERINDEX=1|NAME=Value|TEXT=4\xB5"
        "7|LOCATION.X=90|LOCATION.Y=190",
        "|RECORD=41|OWNERINDEX=1|NAME=Comment|TEXT==Value|LOCATION.X=90|LOCATION.Y=180|%UTF8%TEXT==Value",
        "|RECORD=27|LOCATIONCOUNT=3|X1=0|Y1=0|X2=50|X2_FRAC=50000|Y2=0|X3=50|Y3=40",
        "|RECORD=25|LOCATION.X=20|LOCATION.Y=0|TEXT=NET_A|ORIENTATION=1",
        "|RECORD=17|LOCATION.X=50|LOCATION.Y=40|STYLE=4|ORIENTATION=3|TEXT=GND",
        "|RECORD=18|LOCATION.X=300|LOCATION.Y=300|NAME=PORT_X|WIDTH=50",
        "|RECORD=29|LOCATION.X=50|LOCATION.Y=0",
        "|RECORD=12|LOCATION.X=400|LOCATION.Y=100|RADIUS=20|STARTANGLE=0|ENDANGLE=180|COLOR=128",
        "|RECORD=14|LOCATION.X=400|LOCATION.Y=400|CORNER.X=500|CORNER.Y=450|ISSOLID=T|AREACOLOR=65280",
        "|RECORD=28|LOCATION.X=10|LOCATION.Y=500|TEXT=Note \\\\ frame",
    };
    sch::SchDoc ascii, binary;
    ASSERT_TRUE(Load(Ascii(records), ascii));
    // The same records as CR LF text lines and as length-framed compound streams.
    ASSERT_TRUE(Load(Compound(records), binary));
    ASSERT_EQ(ascii.sheets.size(), 1u);
    ASSERT_EQ(binary.sheets.size(), 1u);
    const sch::Sheet& a = ascii.sheets[0];
    const sch::Sheet& b = binary.sheets[0];
    // An empty string means the two sheets matched in every field compared.
    EXPECT_EQ(readercheck::FirstDifference(a, b), "");
    // What the model holds: the visible pin's line and texts, designator, both parameters (the
    // second through its indirection, Latin-1 turned into UTF-8), net label, power port, port, frame.
    std::vector<std::string> texts;
    for (const sch::TextItem& t : a.texts) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"IN", "1", "R1",
                                               "4\xC2\xB5"
                                               "7",
                                               "4\xC2\xB5"
                                               "7",
                                               "NET_A", "GND", "PORT_X", "Note \\ frame"}));
    // The pin adds one stroke, the three-point wire one, the power port of style 4 four, the port
    // one, the arc one and the rectangle one.
    EXPECT_EQ(a.strokes.size(), 1u + 1 + 4 + 1 + 1 + 1);  // pin, wire, power port, port, arc, rectangle
    EXPECT_EQ(a.fills.size(), 2u);                        // junction, rectangle
}

}  // namespace
