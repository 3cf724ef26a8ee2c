// Eagle reader: small inline schematics for placements, arcs, pins and placeholders, hostile
// numbers, and every real sample converted and read back from the PDF.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "flog.h"
#include "fpdf.h"
#include "reader_check.h"
#include "sch.h"

namespace {

using readercheck::TempPath;
constexpr float k = sch::kPtPerMm;

// Loads an Eagle file whose schematic element holds body.
bool LoadBody(const std::string& body, sch::SchDoc& doc) {
    const std::string path = TempPath("eagle.sch");
    readercheck::WriteFile(path, "<?xml version=\"1.0\"?>\n<eagle version=\"9.6.2\"><drawing><schematic>" + body +
                                     "</schematic></drawing></eagle>");
    const bool ok = sch::LoadEagleSch(path, doc);
    std::filesystem::remove(path);
    return ok;
}

// One sheet holding the given nets, instances and plain drawing.
std::string Sheet(const std::string& content) { return "<sheets><sheet>" + content + "</sheet></sheets>"; }

// A library "lib" with one symbol "S" and deviceset "D" gate "G", part "U1" with value "10k".
std::string Library(const std::string& symbolBody, const std::string& value = "10k") {
    return "<libraries><library name=\"lib\"><symbols><symbol name=\"S\">" + symbolBody +
           "</symbol></symbols><devicesets><deviceset name=\"D\"><gates><gate name=\"G\" symbol=\"S\"/></gates>"
           "</deviceset></devicesets></library></libraries>"
           "<parts><part name=\"U1\" library=\"lib\" deviceset=\"D\" value=\"" +
           value + "\"/></parts>";
}

std::string Instance(const std::string& rot, float x = 0, float y = 0) {
    return "<instances><instance part=\"U1\" gate=\"G\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\" rot=\"" + rot + "\"/></instances>";
}

const sch::TextItem* FindText(const sch::Sheet& s, const std::string& kind) {
    for (const auto& t : s.texts)
        if (t.kind == kind) return &t;
    return nullptr;
}

// Native millimetres of a mapped point, relative to a mapped reference point.
sch::Point Rel(const sch::Point& p, const sch::Point& ref) { return {(p.x - ref.x) / k, (p.y - ref.y) / k}; }

TEST(EagleReader, FailuresAndBlankSheets) {
    const std::string log = TempPath("eagle.log");
    flog_init(log);
    sch::SchDoc doc;
    EXPECT_FALSE(LoadBody("<sheets/>", doc));
    EXPECT_NE(readercheck::ReadFile(log).find("Eagle schematic had no sheets"), std::string::npos);

    EXPECT_FALSE(sch::LoadEagleSch(TempPath("missing.sch"), doc));
    EXPECT_NE(readercheck::ReadFile(log).find("Eagle XML parse failed: "), std::string::npos);
    // Neither a FIFO (no writer: opening it would block) nor a directory is read.
    const std::string fifo = TempPath("fifo.sch");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(sch::LoadEagleSch(fifo, doc));
    std::filesystem::remove(fifo);
    EXPECT_FALSE(sch::LoadEagleSch(std::filesystem::temp_directory_path().string(), doc));

    const std::string notEagle = TempPath("other.sch");
    readercheck::WriteFile(notEagle, "<eagle><drawing><board/></drawing></eagle>");
    EXPECT_FALSE(sch::LoadEagleSch(notEagle, doc));
    std::filesystem::remove(notEagle);
    EXPECT_NE(readercheck::ReadFile(log).find("not an Eagle schematic (no eagle/drawing/schematic)"),
              std::string::npos);

    sch::SchDoc blank;
    ASSERT_TRUE(LoadBody("<sheets><sheet/><sheet><plain/></sheet></sheets>", blank));
    EXPECT_EQ(blank.format, "eagle");
    ASSERT_EQ(blank.sheets.size(), 2u);
    EXPECT_NEAR(blank.sheets[0].width, 595.28f, 0.01f);
    EXPECT_NEAR(blank.sheets[0].height, 453.54f, 0.01f);
    EXPECT_EQ(blank.sheets[1].name, "Sheet");
    EXPECT_NE(readercheck::ReadFile(log).find("Eagle load OK: 2 sheet(s)"), std::string::npos);
    std::filesystem::remove(log);
}

void LoadLargeSymbolPlacedManyTimes() {
    std::string wires;
    for (int i = 0; i < 100000; ++i) wires += "<wire x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/>";
    std::string instances = "<sheets><sheet><instances>";
    for (int i = 0; i < 2000; ++i) instances += "<instance part=\"U1\" gate=\"G\" x=\"0\" y=\"0\"/>";
    instances += "</instances></sheet></sheets>";
    sch::SchDoc doc;
    if (!LoadBody(Library(wires) + instances, doc) || doc.sheets.at(0).strokes.empty()) std::abort();
}

TEST(EagleReader, LargeSymbolPlacedManyTimesStaysBounded) {
    EXPECT_TRUE(readercheck::FinishesWithin(60, rlim_t{1} << 30, LoadLargeSymbolPlacedManyTimes));
}

TEST(EagleReader, StraightNetWire) {
    sch::SchDoc doc;
    ASSERT_TRUE(LoadBody(Sheet("<nets><net name=\"N\"><segment><wire x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" "
                               "layer=\"91\"/></segment></net></nets>"),
                         doc));
    const sch::Sheet& s = doc.sheets.at(0);
    ASSERT_EQ(s.strokes.size(), 1u);
    const sch::Stroke& w = s.strokes[0];
    EXPECT_NEAR(w.width, 0.4251969f, 1e-5f);
    EXPECT_EQ(w.color.g, 120);
    ASSERT_EQ(w.points.size(), 2u);
    EXPECT_NEAR(w.points[0].x, 14.17f, 0.01f);
    EXPECT_NEAR(w.points[0].y, 14.17f, 0.01f);
    EXPECT_NEAR(w.points[1].x, 42.52f, 0.01f);
    EXPECT_NEAR(s.width, 20 * k, 0.01f);
    EXPECT_NEAR(s.height, 10 * k, 0.01f);
}

TEST(EagleReader, CurvedWires) {
    struct Case {
        const char* curve;
        size_t points;
        float extremeY;  // lowest (curve > 0) or highest (curve < 0) native y; NaN: not checked
    };
    const Case cases[] = {
        {"90", 16, -2.07f},
        {"-90", 16, 2.07f},
        // Past half a turn the centre is on the far side: the arc still ends at (10, 0).
        {"270", 46, -12.07f},
        {"-270", 46, 12.07f},
        // Clamped just short of a full turn, with a bounded number of points.
        {"1e9", 60, std::nanf("")},
        {"-360", 60, std::nanf("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        sch::SchDoc doc;
        ASSERT_TRUE(LoadBody(Sheet(std::string("<plain><wire x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" curve=\"") +
                                   c.curve + "\"/></plain>"),
                             doc));
        const sch::Stroke& w = doc.sheets.at(0).strokes.at(0);
        ASSERT_EQ(w.points.size(), c.points);
        const sch::Point end = Rel(w.points.back(), w.points.front());
        EXPECT_NEAR(end.x, 10, 2e-3f);
        EXPECT_NEAR(end.y, 0, 2e-3f);
        if (std::isnan(c.extremeY)) continue;
        float extreme = 0;
        for (const auto& p : w.points) {
            const float y = Rel(p, w.points.front()).y;
            extreme = c.extremeY < 0 ? std::min(extreme, y) : std::max(extreme, y);
        }
        EXPECT_NEAR(extreme, c.extremeY, 0.02f);
    }
}

TEST(EagleReader, HostileNumbersStayBounded) {
    const char* wires[] = {"curve=\"inf\"", "curve=\"nan\"", "curve=\"-1e300\"", "x2=\"1e999\"", "width=\"nan\""};
    for (const char* attr : wires) {
        SCOPED_TRACE(attr);
        sch::SchDoc doc;
        ASSERT_TRUE(LoadBody(Sheet(std::string("<plain><wire x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" ") + attr +
                                   "/></plain>"),
                             doc));
        const sch::Sheet& s = doc.sheets.at(0);
        ASSERT_EQ(s.strokes.size(), 1u);
        EXPECT_LE(s.strokes[0].points.size(), 61u);
        EXPECT_TRUE(std::isfinite(s.width) && std::isfinite(s.height));
        EXPECT_TRUE(std::isfinite(s.strokes[0].width));
    }
    // A non-finite curve reads as its default: a straight wire.
    sch::SchDoc straight;
    ASSERT_TRUE(LoadBody(Sheet("<plain><wire x1=\"0\" y1=\"0\" x2=\"10\" y2=\"0\" curve=\"inf\"/></plain>"), straight));
    EXPECT_EQ(straight.sheets[0].strokes[0].points.size(), 2u);

    // Huge and infinite rotations end quickly and leave finite angles.
    const auto start = std::chrono::steady_clock::now();
    sch::SchDoc rot;
    ASSERT_TRUE(LoadBody(Library("<text x=\"0\" y=\"1\" rot=\"R1e30\">&gt;NAME</text>"
                                 "<pin name=\"P\" x=\"0\" y=\"0\" rot=\"R1e38\"/>") +
                             Sheet("<plain><text x=\"1\" y=\"1\" rot=\"SRinf\">free</text></plain>" +
                                   Instance("MR1e30")),
                         rot));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (const auto& t : rot.sheets.at(0).texts) EXPECT_TRUE(std::isfinite(t.rotation)) << t.text;
}

TEST(EagleReader, NumbersReadFromTheirStart) {
    sch::SchDoc doc;
    // "12abc" reads as 12, "abc" as 0, "0x10" as 0, and a decimal comma stops the number.
    ASSERT_TRUE(LoadBody(Sheet("<plain><wire x1=\"abc\" y1=\"0x10\" x2=\"12abc\" y2=\"1,5\"/></plain>"), doc));
    const auto& w = doc.sheets.at(0).strokes.at(0);
    const sch::Point end = Rel(w.points[1], w.points[0]);
    EXPECT_NEAR(end.x, 12, 1e-4f);
    EXPECT_NEAR(end.y, 1, 1e-4f);
}

TEST(EagleReader, PlacementsAndPlaceholders) {
    struct Case {
        const char* rot;
        sch::Point pinEnd;  // native, relative to the instance origin (placed at 0, 0)
        float nameDeg;
        float pinDeg;
    };
    // Pin at local (0, 0) pointing along +x with length "long"; >NAME at local (2, 3) with rot R0.
    const Case cases[] = {
        {"R0", {7.62f, 0}, 0, 0},
        {"R90", {0, 7.62f}, 90, 90},
        {"R180", {-7.62f, 0}, 0, 0},   // turned to read left to right
        {"MR0", {-7.62f, 0}, 0, 0},    // mirrored: 0 - 0
        {"MR90", {0, -7.62f}, 90, 90},  // mirror x, then turn by 90
        {"R270", {0, -7.62f}, 90, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rot);
        sch::SchDoc doc;
        ASSERT_TRUE(LoadBody(Library("<pin name=\"A\" x=\"0\" y=\"0\" length=\"long\"/>"
                                     "<text x=\"2\" y=\"3\" size=\"2\">&gt;NAME</text>"
                                     "<text x=\"0\" y=\"-3\">&gt;value</text><text>&gt;GATE</text>") +
                                 Sheet("<plain><wire x1=\"-20\" y1=\"-20\" x2=\"-20\" y2=\"-20\"/></plain>" +
                                       Instance(c.rot)),
                             doc));
        const sch::Sheet& s = doc.sheets.at(0);
        ASSERT_EQ(s.strokes.size(), 2u);
        const sch::Stroke& pin = s.strokes[1];
        EXPECT_NEAR(pin.width, 0.4251969f, 1e-5f);
        EXPECT_EQ(pin.color.b, 200);
        const sch::Point d = Rel(pin.points[1], pin.points[0]);
        EXPECT_NEAR(d.x, c.pinEnd.x, 1e-3f);
        EXPECT_NEAR(d.y, c.pinEnd.y, 1e-3f);

        const sch::TextItem* pinName = FindText(s, "pin");
        ASSERT_NE(pinName, nullptr);
        EXPECT_NEAR(pinName->rotation, c.pinDeg, 1e-3f);
        EXPECT_FLOAT_EQ(pinName->size, 3.6f);
        const sch::TextItem* ref = FindText(s, "refdes");
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->text, "U1");
        EXPECT_NEAR(ref->rotation, c.nameDeg, 1e-3f);
        EXPECT_FLOAT_EQ(ref->size, 5.04f);
        const sch::TextItem* value = FindText(s, "value");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text, "10k");
        EXPECT_EQ(s.texts.size(), 3u);  // >GATE draws nothing
    }

    // R180: the >NAME placeholder sits at (-2, -3), turned readable and moved back by its width.
    sch::SchDoc doc;
    ASSERT_TRUE(LoadBody(Library("<text x=\"2\" y=\"3\" size=\"2\">&gt;name</text>") + Sheet(Instance("R180")), doc));
    const sch::Sheet& s = doc.sheets.at(0);
    const sch::TextItem* ref = FindText(s, "refdes");
    ASSERT_NE(ref, nullptr);
    // The value has no placeholder: it stands 2 mm below the instance origin.
    const sch::TextItem* value = FindText(s, "value");
    ASSERT_NE(value, nullptr);
    const sch::Point rel = Rel(ref->pos, {value->pos.x, value->pos.y + 2 * k});
    EXPECT_NEAR(rel.x, -2 - 2 * 2 * 0.6f, 1e-3f);
    EXPECT_NEAR(rel.y, -3, 1e-3f);
    EXPECT_NEAR(ref->rotation, 0, 1e-3f);
}

TEST(EagleReader, PartsWithoutSymbolOrValue) {
    sch::SchDoc doc;
    // Unknown gate: no symbol, designator at the instance origin with its raw angle, value below it.
    ASSERT_TRUE(LoadBody(Library("<pin name=\"A\"/>") +
                             "<sheets><sheet><instances><instance part=\"U1\" gate=\"X\" x=\"1\" y=\"1\" rot=\"R180\"/>"
                             "<instance part=\"\" gate=\"G\"/></instances></sheet></sheets>",
                         doc));
    const sch::Sheet& s = doc.sheets.at(0);
    EXPECT_TRUE(s.strokes.empty());
    const sch::TextItem* ref = FindText(s, "refdes");
    ASSERT_NE(ref, nullptr);
    EXPECT_FLOAT_EQ(ref->rotation, 180);
    const sch::TextItem* value = FindText(s, "value");
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(value->pos.x, ref->pos.x, 1e-3f);
    EXPECT_NEAR(ref->pos.y - value->pos.y, 2 * k, 1e-3f);

    sch::SchDoc noValue;
    ASSERT_TRUE(LoadBody(Library("", "") + Sheet(Instance("R0")), noValue));
    EXPECT_EQ(FindText(noValue.sheets.at(0), "value"), nullptr);
}

TEST(EagleReader, SymbolShapesAndPinLengths) {
    sch::SchDoc doc;
    ASSERT_TRUE(LoadBody(Library("<polygon layer=\"94\"><vertex x=\"0\" y=\"0\"/><vertex x=\"30\" y=\"0\"/></polygon>"
                                 "<polygon><vertex x=\"0\" y=\"0\"/><vertex x=\"1\" y=\"0\"/><vertex x=\"1\" y=\"1\"/>"
                                 "</polygon><circle x=\"0\" y=\"0\" radius=\"1\" width=\"0\"/>"
                                 "<rectangle x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\" layer=\"97\"/><pin/>") +
                             Sheet(Instance("R0")),
                         doc));
    const sch::Sheet& s = doc.sheets.at(0);
    EXPECT_EQ(s.fills.size(), 1u);  // the two-vertex polygon draws nothing...
    EXPECT_NEAR(s.width, (30 + 1 + 10) * k, 0.01f);  // ...but widens the page (circle reaches x = -1)
    ASSERT_EQ(s.strokes.size(), 3u);  // rectangle, circle, pin
    EXPECT_EQ(s.strokes[0].points.size(), 5u);
    EXPECT_NEAR(s.strokes[0].width, 0.51023626f, 1e-5f);
    EXPECT_EQ(s.strokes[0].color.r, 30);
    EXPECT_EQ(s.strokes[1].points.size(), 25u);
    EXPECT_NEAR(s.strokes[1].width, 0.12f * k, 1e-4f);
    const sch::Point pin = Rel(s.strokes[2].points[1], s.strokes[2].points[0]);
    EXPECT_NEAR(pin.x, 2.54f, 1e-4f);
}

TEST(EagleReader, FreeTextsLabelsAndJunctions) {
    sch::SchDoc doc;
    ASSERT_TRUE(LoadBody(Sheet("<plain><text x=\"0\" y=\"0\" rot=\"R180\">up</text>"
                               "<text x=\"0\" y=\"0\" rot=\"SR180\">spun</text><text/></plain>"
                               "<busses><bus name=\"B[0..3]\"><segment><label x=\"1\" y=\"1\" rot=\"R270\"/>"
                               "</segment></bus></busses>"
                               "<nets><net name=\"GND\"><segment><label x=\"2\" y=\"2\"/><junction x=\"3\" y=\"3\"/>"
                               "</segment></net><net name=\"\"><segment><label/></segment></net></nets>"),
                         doc));
    const sch::Sheet& s = doc.sheets.at(0);
    ASSERT_EQ(s.texts.size(), 4u);
    EXPECT_FLOAT_EQ(s.texts[0].rotation, 0);
    EXPECT_NEAR(s.texts[0].pos.x, s.texts[1].pos.x, 1e-3f);  // not compensated
    EXPECT_FLOAT_EQ(s.texts[0].size, 1.778f * k);
    EXPECT_FLOAT_EQ(s.texts[1].rotation, 180);
    EXPECT_EQ(s.texts[2].kind, "bus");
    EXPECT_EQ(s.texts[2].text, "B[0..3]");
    EXPECT_FLOAT_EQ(s.texts[2].rotation, 90);
    EXPECT_EQ(s.texts[3].kind, "net");
    EXPECT_EQ(s.texts[3].color.g, 120);
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].points.size(), 8u);

    sch::SchDoc junctionOnly;
    ASSERT_TRUE(LoadBody(Sheet("<nets><net name=\"GND\"><segment><junction x=\"3\" y=\"3\"/></segment></net></nets>"),
                         junctionOnly));
    EXPECT_NEAR(junctionOnly.sheets.at(0).width, 10 * k, 0.01f);  // the junction's centre, not its outline
}

// A note of several lines stands about its anchor as its alignment says: by default (at the bottom)
// its last line on the anchor and the others above it, from the top downwards, centred in between;
// turned with the text. Read back from the PDF, each line's height above a one-line text at the
// same anchor, whose baseline stands on it.
TEST(EagleReader, NoteLinesStandAsTheirAlignmentSays) {
    struct Case {
        const char* attributes;
        bool turned;          // R90: "up" is towards -x
        float firstLineRise;  // of the first baseline above the anchor, in text sizes
    };
    constexpr float pitch = 1.5f;
    const Case cases[] = {
        {"", false, 2 * pitch},
        {" align=\"bottom-right\"", false, 2 * pitch},
        {" align=\"top-left\"", false, 0},
        {" align=\"center\"", false, (2 * pitch - 1) / 2},  // from the last baseline to the first line's top
        {" rot=\"R90\"", true, 2 * pitch},
    };
    const float sizePt = 2 * k;
    const readercheck::EngineScope engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string attrs = std::string(" x=\"50\" y=\"40\" size=\"2\"") + c.attributes;
        sch::SchDoc doc;
        ASSERT_TRUE(LoadBody(Sheet("<plain><wire x1=\"0\" y1=\"0\" x2=\"100\" y2=\"100\"/><text" + attrs +
                                   ">EA\nFB\nHC</text><text" + attrs + ">X</text></plain>"),
                             doc));
        const std::string pdf = TempPath("note.pdf");
        ASSERT_TRUE(sch::EmitPDF(doc, pdf));
        FPDF_DOCUMENT file = FPDF_LoadDocument(pdf.c_str(), nullptr);
        ASSERT_NE(file, nullptr);
        FPDF_PAGE page = FPDF_LoadPage(file, 0);
        FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
        std::map<unsigned int, double> height;  // of each letter's box bottom, along the text's "up"
        for (int i = 0; i < FPDFText_CountChars(tp); ++i) {
            double l, r, b, t;
            if (FPDFText_GetCharBox(tp, i, &l, &r, &b, &t)) height[FPDFText_GetUnicode(tp, i)] = c.turned ? -r : b;
        }
        FPDFText_ClosePage(tp);
        FPDF_ClosePage(page);
        FPDF_CloseDocument(file);
        std::filesystem::remove(pdf);
        ASSERT_TRUE(height.count('E') && height.count('F') && height.count('H') && height.count('X'));
        EXPECT_NEAR(height['E'] - height['X'], c.firstLineRise * sizePt, 0.05);
        EXPECT_NEAR(height['F'] - height['X'], (c.firstLineRise - pitch) * sizePt, 0.05);
        EXPECT_NEAR(height['H'] - height['X'], (c.firstLineRise - 2 * pitch) * sizePt, 0.05);
    }
}

// Designators, values, net and bus labels and free texts that the file should show, read with
// Python's own XML parser, characters beyond ASCII (such as the micro and ohm signs) included.
const char* kEagleExpect = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
sch = root.find('drawing/schematic')
values = {p.get('name'): p.get('value') or '' for p in sch.findall('parts/part')}
out = set()
for sheet in sch.findall('sheets/sheet'):
    for t in sheet.findall('plain/text'):
        if t.text: out.add(t.text)
    for i in sheet.findall('instances/instance'):
        part = i.get('part') or ''
        if part:
            out.add(part)
            if values.get(part): out.add(values[part])
    for kind in ('busses/bus', 'nets/net'):
        for n in sheet.findall(kind):
            if n.get('name') and n.findall('segment/label'): out.add(n.get('name'))
for s in sorted(out):
    s = ' '.join(s.split())
    if s and s.isprintable(): print(s)
)PY";

TEST(EagleReader, RealSamplesConvert) {
    readercheck::CheckSamples("eagle", ".sch", sch::LoadEagleSch, kEagleExpect,
                              [](const std::string& path, const sch::SchDoc& doc, int pages) {
                                  const std::string xml = readercheck::ReadFile(path);
                                  size_t sheets = 0;
                                  for (size_t at = xml.find("<sheet>"); at != std::string::npos;
                                       at = xml.find("<sheet>", at + 1))
                                      ++sheets;
                                  EXPECT_EQ(doc.sheets.size(), sheets);
                                  EXPECT_EQ(static_cast<size_t>(pages), sheets);
                              });
}

}  // namespace
