// EasyEDA Pro 2 reader over hand-written project streams: pages, components with their symbols,
// net labels, the page mapping, failures, and hostile streams under a time and memory limit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flog.h"
#include "kit/kit.h"
#include "reader_check.h"
#include "sch.h"
#include "zip_read.h"

namespace {

constexpr float k = sch::kPtPerMm;

std::string Rec(const std::string& type, const std::string& id, const std::string& body) {
    return "{\"type\":\"" + type + "\",\"id\":\"" + id + "\"}||" + body + "|\n";
}
std::string DocHead(const std::string& docType, const std::string& uuid) {
    return "{\"type\":\"DOCHEAD\"}||{\"docType\":\"" + docType + "\",\"uuid\":\"" + uuid + "\"}|\r\n";
}
std::string Attr(const std::string& parent, const std::string& key, const std::string& value,
                 const std::string& more = "") {
    return Rec("ATTR", "a", "{\"parentId\":\"" + parent + "\",\"key\":\"" + key + "\",\"value\":\"" + value + "\"" +
                                more + "}");
}

// Millimetres from ref to p on a finished sheet.
std::pair<float, float> MmFrom(const sch::Point& ref, const sch::Point& p) {
    return {(p.x - ref.x) / k, (p.y - ref.y) / k};
}

const sch::TextItem* FindText(const sch::Sheet& sheet, const std::string& text) {
    for (const auto& t : sheet.texts)
        if (t.text == text) return &t;
    return nullptr;
}

TEST(EasyEdaPro2Reader, HandWrittenProject) {
    const std::string stream =
        Rec("LINE", "early", "{\"startX\":5}") +  // before any document
        DocHead("FOOTPRINT", "fp") + Rec("LINE", "x", "{\"startX\":99999}") +
        DocHead("SYMBOL", "symA") +
        Rec("PIN", "e1", R"({"x":-20,"y":0,"length":10,"rotation":0})") +
        Rec("ARC", "e2", R"({"startX":0,"startY":0,"referX":10,"referY":10,"endX":20,"endY":0,"strokeWidth":10})") +
        Rec("ELLIPSE", "e3", R"({"centerX":0,"centerY":0,"radiusX":5,"radiusY":-3})") +
        Rec("ATTR", "e4", R"({"key":"Pin Name","value":"IN","valueVisible":true,"x":-15,"y":0})") +
        DocHead("SYMBOL", "symB") + Rec("RECT", "e1", R"({"dotX1":0,"dotY1":0,"dotX2":10,"dotY2":10})") +
        DocHead("DEVICE", "devA") + Rec("META", "META", R"({"attributes":{"Symbol":"symA"}})") +
        DocHead("DEVICE", "devB") + Rec("META", "META", R"({"attributes":{}})") +
        Rec("META", "META", R"({"attributes":{"Symbol":"symB"}})") +
        DocHead("SCH_PAGE", "page") +
        Rec("LINE", "l1", R"({"startX":0,"startY":0,"endX":1000,"endY":0,"strokeWidth":10})") +
        Attr("", "NET", "VCC", ",\"x\":0,\"y\":-100,\"rotation\":180") +
        Attr("w1", "NET", "NOX") + Attr("w1", "NET", "NULLX", ",\"x\":null") +
        Attr("w2", "NET", "NOY", ",\"x\":100") +
        // Rotated and mirrored; its "Symbol" names no document, so the device's symbol is used.
        Rec("COMPONENT", "c1", R"({"x":1000,"y":-1000,"rotation":90,"isMirror":true,"partId":""})") +
        Attr("c1", "Symbol", "missing") + Attr("c1", "Device", "devA") +
        Attr("c1", "Designator", "R1", ",\"x\":1100,\"y\":-1000") + Attr("c1", "Name", "10k") +
        // A net name hides the designator and the name; a numeric isMirror does not mirror.
        Rec("COMPONENT", "c2", R"({"x":0,"y":0,"isMirror":1})") + Attr("c2", "Symbol", "symB") +
        Attr("c2", "Global Net Name", "+5V") + Attr("c2", "Designator", "U9") + Attr("c2", "Name", "hidden") +
        // Only the device's first META record counts: no symbol.
        Rec("COMPONENT", "c3", R"({"x":0,"y":0})") + Attr("c3", "Device", "devB") +
        Attr("c3", "Global Net Name", "") + Attr("c3", "Designator", "Q1", ",\"x\":\"7\",\"y\":0") +
        DocHead("SCH_PAGE", "page") +
        Rec("TEXT", "t", R"({"x":0,"y":0,"value":"PAGE\ntwo","fontSize":100,"rotation":270})");

    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaPro2Core(stream, doc));
    EXPECT_EQ(doc.format, "easyeda_pro2");
    EXPECT_EQ(doc.source, "");
    ASSERT_EQ(doc.sheets.size(), 2u);
    const sch::Sheet& s0 = doc.sheets[0];
    EXPECT_EQ(s0.name, "Schematic");

    // Strokes: the page's line, then c1's pin, arc and ellipse, then c2's rectangle.
    ASSERT_EQ(s0.strokes.size(), 5u);
    const sch::Point ref = s0.strokes[0].points[0];  // page (0, 0) mm
    EXPECT_EQ(s0.strokes[0].color.g, 136);
    EXPECT_NEAR(s0.strokes[0].width, 7.2f, 1e-4);
    EXPECT_NEAR(MmFrom(ref, s0.strokes[0].points[1]).first, 254.0f, 1e-3);

    const auto& pin = s0.strokes[1];
    ASSERT_EQ(pin.points.size(), 2u);
    EXPECT_NEAR(MmFrom(ref, pin.points[0]).first, 254.0f, 1e-3);
    EXPECT_NEAR(MmFrom(ref, pin.points[0]).second, 259.08f, 1e-3);
    EXPECT_NEAR(MmFrom(ref, pin.points[1]).second, 256.54f, 1e-3);

    const auto& arc = s0.strokes[2];
    ASSERT_EQ(arc.points.size(), 17u);
    EXPECT_NEAR(arc.width, 7.2f, 1e-4);
    // The arc's reference point (10, 10) units: y negated, mirrored, turned by 90 degrees.
    EXPECT_NEAR(MmFrom(ref, arc.points[8]).first, 254.0f + 2.54f, 1e-3);
    EXPECT_NEAR(MmFrom(ref, arc.points[8]).second, 254.0f - 2.54f, 1e-3);
    EXPECT_EQ(s0.strokes[3].points.size(), 25u);

    const auto& rect = s0.strokes[4];
    ASSERT_EQ(rect.points.size(), 5u);
    EXPECT_NEAR(MmFrom(ref, rect.points[1]).first, 2.54f, 1e-3);  // not mirrored

    // Texts: the net label, c1's designator, name and pin name, c2's net name, c3's designator.
    std::vector<std::string> texts;
    for (const auto& t : s0.texts) texts.push_back(t.text + "/" + t.kind);
    EXPECT_EQ(texts, (std::vector<std::string>{"VCC/net", "NOY/net", "R1/refdes", "10k/value", "IN/pin", "+5V/net",
                                               "Q1/refdes"}));
    const auto* vcc = FindText(s0, "VCC");
    EXPECT_FLOAT_EQ(vcc->rotation, 0);  // turned readable
    EXPECT_NEAR(MmFrom(ref, vcc->pos).second, 25.4f, 1e-3);
    EXPECT_NEAR(MmFrom(ref, FindText(s0, "NOY")->pos).second, 0, 1e-3);
    EXPECT_NEAR(MmFrom(ref, FindText(s0, "R1")->pos).first, 279.4f, 1e-3);
    EXPECT_NEAR(MmFrom(ref, FindText(s0, "10k")->pos).first, 254.0f, 1e-3);  // at the origin
    EXPECT_EQ(FindText(s0, "10k")->color.b, 130);
    EXPECT_NEAR(MmFrom(ref, FindText(s0, "Q1")->pos).first, 0, 1e-3);  // a string x reads as 0
    EXPECT_NEAR(FindText(s0, "IN")->size, 6.75f * 0.254f * k, 1e-4);

    const sch::Sheet& s1 = doc.sheets[1];
    ASSERT_EQ(s1.texts.size(), 1u);
    EXPECT_EQ(s1.texts[0].text, "PAGE two");
    EXPECT_FLOAT_EQ(s1.texts[0].rotation, 90);
    EXPECT_NEAR(s1.texts[0].size, 72.0f, 1e-3);
    // The turned text's glyphs reach one size left of its anchor and a quarter size right of it.
    EXPECT_NEAR(s1.width, 10 * k + 72.0f * 1.25f, 1e-3);
    EXPECT_NEAR(s1.texts[0].pos.x, 5 * k + 72.0f, 1e-3);
}

TEST(EasyEdaPro2Reader, PageMapping) {
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaPro2Core(DocHead("SCH_PAGE", "p") +
                                             Rec("LINE", "l", R"({"startX":0,"startY":0,"endX":1000,"endY":0})") +
                                             DocHead("SCH_PAGE", "q") + Rec("LINE", "l", "[1,2]"),
                                         doc));
    ASSERT_EQ(doc.sheets.size(), 2u);
    const sch::Sheet& s = doc.sheets[0];
    // One unit is 10 mil: the line is 254 mm long.
    EXPECT_NEAR(s.width, 748.35f, 0.01);
    EXPECT_NEAR(s.height, 28.35f, 0.01);
    EXPECT_NEAR(s.strokes[0].points[0].x, 14.17f, 0.01);
    EXPECT_NEAR(s.strokes[0].points[1].x, 734.17f, 0.01);
    EXPECT_NEAR(s.strokes[0].points[1].y, 14.17f, 0.01);
    // A page that draws nothing is the blank 307 by 220 mm.
    EXPECT_NEAR(doc.sheets[1].width, 870.24f, 0.01);
    EXPECT_NEAR(doc.sheets[1].height, 623.62f, 0.01);
}

TEST(EasyEdaPro2Reader, FailuresLeaveTheDocumentAlone) {
    const std::string cases[] = {
        "",
        "not a stream\n",
        Rec("LINE", "l", "{}"),
        DocHead("SYMBOL", "s") + Rec("PIN", "p", "{}") + DocHead("DEVICE", "d"),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        sch::SchDoc doc;
        doc.format = "before";
        doc.sheets.resize(1);
        EXPECT_FALSE(sch::LoadEasyEdaPro2Core(text, doc));
        EXPECT_EQ(doc.format, "before");
        EXPECT_EQ(doc.sheets.size(), 1u);
    }
}

TEST(EasyEdaPro2Reader, SymbolWithEmptyUuidAndNonObjectComponent) {
    const std::string stream = DocHead("SYMBOL", "") + Rec("RECT", "r", R"({"dotX2":10,"dotY2":10})") +
                               DocHead("SCH_PAGE", "p") + Rec("COMPONENT", "c", R"({"x":0,"y":0})") +
                               Rec("COMPONENT", "d", "[]") + Attr("d", "NET", "N1", ",\"x\":5") +
                               Attr("d", "Designator", "D1");
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaPro2Core(stream, doc));
    EXPECT_EQ(doc.sheets[0].strokes.size(), 1u);  // c uses the symbol whose uuid is empty
    ASSERT_EQ(doc.sheets[0].texts.size(), 1u);    // d draws nothing but its net label
    EXPECT_EQ(doc.sheets[0].texts[0].text, "N1");
}

// A value "={Key}" shows the component's attribute Key, else that of its device's first META
// record; with neither, nothing.
TEST(EasyEdaPro2Reader, ValuesNamingAnotherAttribute) {
    const std::string stream =
        DocHead("DEVICE", "dev") + Rec("META", "m", R"({"attributes":{"Value":"100nF","Part":"={Part}"}})") +
        DocHead("SCH_PAGE", "p") +
        Rec("COMPONENT", "c1", "{}") + Attr("c1", "Name", "={Value}") + Attr("c1", "Value", "10k") +
        Attr("c1", "Device", "dev") +
        Rec("COMPONENT", "c2", "{}") + Attr("c2", "Designator", "={Value}") + Attr("c2", "Device", "dev") +
        Rec("COMPONENT", "c3", "{}") + Attr("c3", "Designator", "C3") + Attr("c3", "Name", "={Missing}") +
        Attr("c3", "Device", "dev") +
        Rec("COMPONENT", "c4", "{}") + Attr("c4", "Name", "={Part}") + Attr("c4", "Device", "dev") +
        Rec("COMPONENT", "c5", "{}") + Attr("c5", "Name", "={Value}");
    sch::SchDoc doc;
    ASSERT_TRUE(sch::LoadEasyEdaPro2Core(stream, doc));
    std::vector<std::string> texts;
    for (const auto& t : doc.sheets[0].texts) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"10k", "100nF", "C3"}));
}

void LoadHostileStreams() {
    std::vector<std::string> streams;
    // Deep nesting in a head and a body.
    streams.push_back(std::string(1 << 20, '[') + "||" + std::string(1 << 20, '{'));
    streams.push_back(DocHead("SCH_PAGE", "p") + Rec("LINE", "l", std::string(1 << 20, '[')));
    // Non-finite and huge numbers.
    streams.push_back(DocHead("SYMBOL", "s") +
                      Rec("ARC", "a", R"({"startX":1e38,"startY":-1e38,"referX":1e-38,"referY":3e38,"endX":1,"endY":1e999})") +
                      Rec("PIN", "p", R"({"rotation":1e30,"length":1e999})") + DocHead("SCH_PAGE", "p") +
                      Rec("COMPONENT", "c", R"({"x":1e999,"y":-1e999,"rotation":1e999})") + Attr("c", "Symbol", "s") +
                      Rec("TEXT", "t", R"({"value":"T","x":3e38,"y":-3e38,"rotation":-1e38})"));
    // Many pages, and a large symbol placed many times.
    std::string pages;
    for (int i = 0; i < 100000; ++i) pages += DocHead("SCH_PAGE", "p");
    streams.push_back(pages);
    std::string points;
    for (int i = 0; i < 200000; ++i) points += "{\"x\":1,\"y\":2},";
    std::string big = DocHead("SYMBOL", "s") + Rec("POLY", "p", "{\"points\":[" + points + "{}]}") +
                      DocHead("SCH_PAGE", "p");
    for (int i = 0; i < 2000; ++i) big += Rec("COMPONENT", "c", "{}") + Attr("c", "Symbol", "s");
    streams.push_back(big);
    for (const std::string& s : streams) {
        sch::SchDoc doc;
        sch::LoadEasyEdaPro2Core(s, doc);
    }
}

// The stream of a real project (tests/data), repeated. Eight times over it converts whole, each copy's
// pages as the real stream's own. Repeated past what its record budget holds (the size learnt from
// one load), the stream is cut at the start of a document: every page before the cut is still the
// real one (no page is kept half read, and no symbol cut half-way stands in for the whole ones of
// its uuid), and the log says from where and what was left out.
TEST(EasyEdaPro2Reader, RepeatedRealStreamIsCutAtADocument) {
    // In a child, so that the GiB it holds goes with it.
    EXPECT_TRUE(readercheck::ChildPasses([] {
        const std::string stream = ReadZipEntryEndingIn(
            std::string(QUILLON_TEST_DATA) + "/easyeda_pro2/ProDoc_Small_size_safemrc_2026.epro2", ".epru");
        ASSERT_FALSE(stream.empty());
        static size_t recordsUsed, recordsCeiling;
        sch::WatchBudgets([](const sch::Budget& b) {
            if (std::string(b.name) == "records") recordsUsed = b.used(), recordsCeiling = b.rule.ceiling;
        });
        sch::SchDoc real;
        const bool realOk = sch::LoadEasyEdaPro2Core(stream, real);
        sch::WatchBudgets(nullptr);
        ASSERT_TRUE(realOk);
        const size_t pages = real.sheets.size();
        ASSERT_EQ(pages, 4u);
        ASSERT_GT(recordsUsed, 0u);

        auto repeated = [&](size_t copies) {
            std::string text;
            text.reserve(stream.size() * copies);
            for (size_t i = 0; i < copies; ++i) text += stream;
            return text;
        };
        auto expectRealPages = [&](const sch::SchDoc& doc) {
            for (size_t i = 0; i < doc.sheets.size(); ++i)
                ASSERT_EQ(readercheck::FirstDifference(doc.sheets[i], real.sheets[i % pages]), "") << "page " << i;
        };

        const std::string log = readercheck::TempPath("pro2_repeated.log");
        flog_init(log);
        {
            sch::SchDoc doc;
            ASSERT_TRUE(sch::LoadEasyEdaPro2Core(repeated(8), doc));
            EXPECT_EQ(doc.sheets.size(), 8 * pages);
            expectRealPages(doc);
            EXPECT_EQ(readercheck::ReadFile(log).find("limit reached"), std::string::npos);
        }

        const size_t copies = recordsCeiling / recordsUsed + 2;
        const std::string text = repeated(copies);
        sch::SchDoc doc;
        ASSERT_TRUE(sch::LoadEasyEdaPro2Core(text, doc));
        ASSERT_GT(doc.sheets.size(), copies * pages / 2);
        ASSERT_LT(doc.sheets.size(), copies * pages);
        expectRealPages(doc);
        const std::string limit = "EasyEDA Pro2: record limit reached (" + std::to_string(recordsCeiling >> 20) +
                                  " MiB for a stream of " + std::to_string(text.size() >> 20) + " MiB): from byte ";
        EXPECT_EQ(doc.failure.rfind(limit, 0), 0u) << doc.failure;
        EXPECT_NE(readercheck::ReadFile(log).find(doc.failure), std::string::npos);
        const size_t leftOut = copies * pages - doc.sheets.size();
        EXPECT_NE(doc.failure.find(std::to_string(leftOut) + " of " + std::to_string(copies * pages) + " pages"),
                  std::string::npos) << doc.failure;
        size_t cutByte = 0;
        ASSERT_EQ(std::sscanf(doc.failure.c_str() + limit.size(), "%zu on", &cutByte), 1) << doc.failure;
        EXPECT_EQ(text.compare(cutByte, 17, "{\"type\":\"DOCHEAD\""), 0);
        // The pages kept are those of the copies before the cut's and of its own before the cut.
        const size_t copy = cutByte / stream.size();
        EXPECT_GE(doc.sheets.size(), copy * pages);
        EXPECT_LE(doc.sheets.size(), (copy + 1) * pages);
        flog_init("");
        std::filesystem::remove(log);
    }));
}

TEST(EasyEdaPro2Reader, HostileStreamsStayBounded) {
    EXPECT_TRUE(readercheck::FinishesWithin(60, rlim_t{1} << 30, LoadHostileStreams));
}

}  // namespace
