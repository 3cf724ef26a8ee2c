// EasyEDA Pro 2 record stream and symbol rendering: line splitting, document structure, units,
// curve sampling and the drawing of one symbol part.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "easyeda_pro2/easyeda_pro2.h"

namespace {

using sch::Document;

TEST(EasyEdaPro2Stream, SplitRecordLine) {
    struct Case {
        const char* line;
        bool ok;
        const char* head;
        const char* body;
    };
    const Case cases[] = {
        {"{\"type\":\"A\"}||{\"x\":1}", true, "{\"type\":\"A\"}", "{\"x\":1}"},
        {"H||B|\r", true, "H", "B"},               // bar and carriage return both go
        {"H||B\r|", true, "H", "B\r"},             // the bar only after the carriage return
        {"H||", false, "", ""},                    // one bar dropped, no separator left
        {"H|||", true, "H", ""},                   // three bars: empty body
        {"H||{\"s\":\"a||b\"}|", true, "H", "{\"s\":\"a||b\"}"},  // later "||" stays in the body
        {"{\"a\":\"x||y\"}||B", true, "{\"a\":\"x", "y\"}||B"},   // first "||" splits, even inside the head
        {"\r", false, "", ""},
        {"", false, "", ""},
        {"no separator|", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string_view head = "untouched", body = "untouched";
        EXPECT_EQ(sch::SplitRecordLine(c.line, head, body), c.ok);
        EXPECT_EQ(head, c.ok ? c.head : "untouched");
        EXPECT_EQ(body, c.ok ? c.body : "untouched");
    }
}

TEST(EasyEdaPro2Stream, DocumentStructure) {
    const std::string text =
        "{\"type\":\"LINE\"}||{\"early\":1}|\n"                          // before any DOCHEAD: dropped
        "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SYMBOL\",\"uuid\":\"u1\"}|\r\n"
        "{\"type\":\"PIN\",\"id\":\"e1\"}||{\"x\":1}|\r\n"
        "\r\n"                                                         // only a carriage return
        "\n"
        "{\"type\":\"PIN\",\"id\":7}||{\"x\":2}|\n"                     // id not a string: empty id
        "{\"type\":\"RECT\"}||not json|\n"                             // body unparsed: Null body
        "{\"type\":5}||{}|\n"                                          // bad heads are skipped
        "{\"type\":\"\"}||{}|\n"
        "{\"id\":\"x\"}||{}|\n"
        "[\"type\",\"PIN\"]||{}|\n"
        "{\"type\":\"TEXT\"} trailing||{\"v\":1}|\n"                   // bytes after the head object are ignored
        "{\"type\":\"DOCHEAD\"}||garbage|\n"                           // unparsed DOCHEAD body: empty type and uuid
        "{\"type\":\"META\"}||{}|\n"
        "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SCH_PAGE\",\"uuid\":\"p\"}|\n"
        "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SCH_PAGE\",\"uuid\":\"p\"}|\n"
        "{\"type\":\"LINE\",\"id\":\"l\"}||{\"startX\":1}";            // last line without a line feed
    const std::vector<Document> docs = sch::ParseDocuments(text);
    ASSERT_EQ(docs.size(), 4u);

    EXPECT_EQ(docs[0].docType, "SYMBOL");
    EXPECT_EQ(docs[0].uuid, "u1");
    ASSERT_EQ(docs[0].records.size(), 4u);
    EXPECT_EQ(docs[0].records[0].type, "PIN");
    EXPECT_EQ(docs[0].records[0].id, "e1");
    EXPECT_EQ(docs[0].records[0].body.get("x").asFloat(0), 1.0f);
    EXPECT_EQ(docs[0].records[1].id, "");
    EXPECT_EQ(docs[0].records[2].type, "RECT");
    EXPECT_EQ(docs[0].records[2].body.kind, minijson::JValue::Null);
    EXPECT_EQ(docs[0].records[3].type, "TEXT");

    EXPECT_EQ(docs[1].docType, "");
    EXPECT_EQ(docs[1].uuid, "");
    ASSERT_EQ(docs[1].records.size(), 1u);

    // Two pages with one uuid stay two documents.
    EXPECT_EQ(docs[2].uuid, "p");
    EXPECT_TRUE(docs[2].records.empty());
    EXPECT_EQ(docs[3].uuid, "p");
    ASSERT_EQ(docs[3].records.size(), 1u);
    EXPECT_EQ(docs[3].records[0].id, "l");

    EXPECT_TRUE(sch::ParseDocuments("").empty());
    EXPECT_TRUE(sch::ParseDocuments("{\"type\":\"LINE\"}||{}\n").empty());
}

TEST(EasyEdaPro2Stream, UnwantedDocumentsKeepNoRecords) {
    const std::string text =
        "{\"type\":\"DOCHEAD\"}||{\"docType\":\"FOOTPRINT\",\"uuid\":\"f\"}|\n"
        "{\"type\":\"PAD\"}||{\"x\":1}|\n"
        "{\"type\":\"DOCHEAD\"}||{\"docType\":\"SYMBOL\",\"uuid\":\"s\"}|\n"
        "{\"type\":\"PIN\"}||{\"x\":1}|\n";
    const auto docs = sch::ParseDocuments(text, {[](const std::string& t) { return t == "SYMBOL"; }});
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].docType, "FOOTPRINT");
    EXPECT_TRUE(docs[0].records.empty());
    EXPECT_EQ(docs[1].records.size(), 1u);
}

// Once the budget runs out, the document it ran out in is left out whole with every one after it:
// a second copy of a symbol, cut after its first record, must not stand in for the whole first one.
// The cut says where that document began and how many of each wanted type were left out.
TEST(EasyEdaPro2Stream, BudgetCutsAtADocument) {
    auto head = [](const char* docType, const char* uuid) {
        return std::string("{\"type\":\"DOCHEAD\"}||{\"docType\":\"") + docType + "\",\"uuid\":\"" + uuid + "\"}|\n";
    };
    const std::string pin = "{\"type\":\"PIN\"}||{\"x\":1}|\n";
    const std::string symbol = head("SYMBOL", "s") + pin + "{\"type\":\"RECT\"}||{\"dotX2\":10}|\n" + pin;
    const std::string whole = symbol + head("SCH_PAGE", "p") + "{\"type\":\"LINE\"}||{}|\n";
    const std::string rest = symbol + head("SCH_PAGE", "q") + head("FOOTPRINT", "f") + head("DEVICE", "d") + pin;
    auto cost = [](const std::string& text) {
        sch::Budget unlimited("records", {0, 1}, std::numeric_limits<size_t>::max());
        sch::ParseDocuments(text, {}, &unlimited);
        return unlimited.used();
    };
    const size_t fits = cost(whole) + cost(head("SYMBOL", "s") + pin);
    sch::Budget budget("records", {fits, 0, fits}, 0);
    sch::StreamCut cut;
    const auto docs = sch::ParseDocuments(
        whole + rest, {[](const std::string& t) { return t != "FOOTPRINT"; }}, &budget, &cut);
    EXPECT_TRUE(budget.spent);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].docType, "SYMBOL");
    EXPECT_EQ(docs[0].records.size(), 3u);
    EXPECT_EQ(docs[1].uuid, "p");
    EXPECT_EQ(cut.atByte, whole.size());
    EXPECT_EQ(cut.documents, (std::map<std::string, size_t>{{"SYMBOL", 1}, {"SCH_PAGE", 1}, {"DEVICE", 1}}));

    // Without a cut to fill, the parse just stops there.
    sch::Budget again("records", {fits, 0, fits}, 0);
    EXPECT_EQ(sch::ParseDocuments(whole + rest, {}, &again).size(), 2u);
}

minijson::JValue Json(const std::string& text) {
    minijson::ParseResult r = minijson::parse(text);
    EXPECT_TRUE(r.ok) << text;
    return r.value;
}

TEST(EasyEdaPro2Symbol, WidthsAndTextHeights) {
    const float unitPt = 0.254f * sch::kPtPerMm;  // one unit is 10 mil
    struct Case {
        const char* body;
        float strokePt;
        float textPt;
    };
    const Case cases[] = {
        {"{}", 0.72f, 6.75f * unitPt},
        {"{\"strokeWidth\":1,\"fontSize\":0}", 0.72f, 6.75f * unitPt},
        {"{\"strokeWidth\":0,\"fontSize\":-3}", 0.72f, 6.75f * unitPt},
        {"{\"strokeWidth\":-5,\"fontSize\":\"12\"}", 0.72f, 6.75f * unitPt},
        {"{\"strokeWidth\":10,\"fontSize\":100}", 7.2f, 72.0f},
        {"{\"strokeWidth\":0.1,\"fontSize\":1}", 0.1f, unitPt},  // the narrowest stroke
        {"{\"strokeWidth\":1e999,\"fontSize\":1e999}", 0.72f, 6.75f * unitPt},  // not finite: defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const minijson::JValue b = Json(c.body);
        EXPECT_NEAR(sch::EEP2StrokeWidthPt(b), c.strokePt, 1e-4);
        EXPECT_NEAR(sch::EEP2TextHeightPt(b), c.textPt, 1e-4);
    }
    EXPECT_NEAR(sch::EEP2StrokeWidthPtConst(1), 0.72f, 1e-4);
}

Document Symbol(const std::vector<std::pair<std::string, std::string>>& records) {
    Document d;
    d.docType = "SYMBOL";
    d.uuid = "sym";
    for (const auto& [type, body] : records) d.records.push_back({type, "", Json(body)});
    return d;
}

TEST(EasyEdaPro2Symbol, EllipseTakesItsRadiiAsLengths) {
    const Document sym = Symbol({{"ELLIPSE", R"({"centerX":10,"centerY":20,"radiusX":-30,"radiusY":40})"}});
    sch::Canvas c;
    sch::RenderSymbol(sym, "", 0, 0, 0, false, c, "");
    ASSERT_EQ(c.sheet.strokes.size(), 1u);
    const auto& pts = c.sheet.strokes[0].points;
    ASSERT_EQ(pts.size(), 25u);
    EXPECT_NEAR(pts[0].x, 40 * 0.254f, 1e-5);  // from angle 0 on the positive side
    EXPECT_NEAR(pts[0].y, -20 * 0.254f, 1e-5);
    EXPECT_NEAR(pts[6].y, -60 * 0.254f, 1e-5);
}

TEST(EasyEdaPro2Symbol, PartSelection) {
    const Document sym = Symbol({
        {"RECT", R"({"partId":"1","dotX1":0,"dotY1":0,"dotX2":10,"dotY2":10})"},
        {"RECT", R"({"partId":"2","dotX1":0,"dotY1":0,"dotX2":20,"dotY2":20})"},
        {"RECT", R"({"dotX1":0,"dotY1":0,"dotX2":30,"dotY2":30})"},
        {"RECT", R"({"partId":"","dotX1":0,"dotY1":0,"dotX2":40,"dotY2":40})"},
        {"RECT", R"({"partId":2,"dotX1":0,"dotY1":0,"dotX2":50,"dotY2":50})"},
    });
    auto drawn = [&](const std::string& part) {
        sch::Canvas c;
        sch::RenderSymbol(sym, part, 0, 0, 0, false, c, "U1");
        std::vector<int> sizes;
        for (const auto& s : c.sheet.strokes) sizes.push_back(static_cast<int>(std::lround(s.points[2].x / 0.254f)));
        return sizes;
    };
    EXPECT_EQ(drawn("2"), (std::vector<int>{20, 30, 40, 50}));
    EXPECT_EQ(drawn(""), (std::vector<int>{10, 20, 30, 40, 50}));
}

TEST(EasyEdaPro2Symbol, RecordsDrawn) {
    const Document sym = Symbol({
        {"PIN", R"({"x":0,"y":0,"rotation":0,"strokeWidth":50})"},
        {"PIN", R"({"x":0,"y":0,"length":0})"},
        {"POLY", R"({"points":[{"x":0,"y":0}]})"},
        {"POLY", R"({"points":[{"x":0,"y":0},{"x":10,"y":0}],"closed":true})"},
        {"POLY", R"({"points":[{"x":0,"y":0},{"x":10,"y":0}],"closed":1})"},
        {"CIRCLE", R"({"centerX":0,"centerY":0,"radius":0})"},
        {"ARC", "null"},
        {"TEXT", R"({"value":"","x":1})"},
        {"TEXT", R"({"value":"Hi","x":10,"y":0,"rotation":45})"},
        {"ATTR", R"({"key":"Pin Name","value":"A","valueVisible":true,"rotation":90})"},
        {"ATTR", R"({"key":"Pin Number","value":"1","valueVisible":true})"},
        {"ATTR", R"({"key":"Pin Name","value":"B","valueVisible":false})"},
        {"ATTR", R"({"key":"Pin Name","value":"C"})"},
        {"ATTR", R"({"key":"Pin Name","value":"~","valueVisible":true})"},
        {"ATTR", R"({"key":"Pin Name","value":"","valueVisible":true})"},
        {"ATTR", R"({"key":"Designator","value":"U1","valueVisible":true})"},
        {"WIRE", R"({"x":1})"},
    });
    sch::Canvas c;
    sch::Sheet& sheet = c.sheet;
    const sch::Extents& ext = c.ext;
    sch::RenderSymbol(sym, "", 90, 1, 2, false, c, "U1");

    ASSERT_EQ(sheet.strokes.size(), 5u);
    const auto& pin = sheet.strokes[0];
    EXPECT_NEAR(pin.width, 0.72f, 1e-4);  // a pin ignores its strokeWidth
    EXPECT_EQ(pin.color.r, 130);
    ASSERT_EQ(pin.points.size(), 2u);
    EXPECT_NEAR(pin.points[1].x, 1, 1e-5);       // default length 10, turned by 90 degrees
    EXPECT_NEAR(pin.points[1].y, 4.54, 1e-5);
    EXPECT_EQ(sheet.strokes[1].points.size(), 2u);  // zero length still drawn
    EXPECT_EQ(sheet.strokes[2].points.size(), 3u);  // closed poly returns to its start
    EXPECT_EQ(sheet.strokes[3].points.size(), 2u);  // "closed":1 does not close
    EXPECT_EQ(sheet.strokes[4].points.size(), 25u);

    ASSERT_EQ(sheet.texts.size(), 3u);
    EXPECT_EQ(sheet.texts[0].text, "Hi");
    EXPECT_EQ(sheet.texts[0].kind, "plain");
    EXPECT_FLOAT_EQ(sheet.texts[0].rotation, 45);  // its own angle, not the component's
    EXPECT_NEAR(sheet.texts[0].pos.x, 1, 1e-5);
    EXPECT_NEAR(sheet.texts[0].pos.y, 4.54, 1e-5);
    EXPECT_EQ(sheet.texts[1].text, "A");
    EXPECT_EQ(sheet.texts[1].kind, "pin");
    EXPECT_FLOAT_EQ(sheet.texts[1].rotation, 90);  // a pin name turns with its own angle
    EXPECT_EQ(sheet.texts[2].text, "1");
    EXPECT_FLOAT_EQ(sheet.texts[2].rotation, 0);

    EXPECT_TRUE(ext.valid);
    EXPECT_NEAR(ext.maxY, 4.54, 1e-5);
}

TEST(EasyEdaPro2Symbol, OverflowingGeometryIsLeftOut) {
    const Document sym = Symbol({
        {"PIN", R"({"x":3e38,"y":0,"length":3e38})"},  // the far end overflows to infinity
        {"ARC", R"({"startX":0,"startY":0,"referX":3e38,"referY":1e-30,"endX":-3e38,"endY":0})"},
        {"RECT", R"({"dotX1":0,"dotY1":0,"dotX2":10,"dotY2":10})"},
    });
    sch::Canvas c;
    sch::Sheet& sheet = c.sheet;
    const sch::Extents& ext = c.ext;
    sch::RenderSymbol(sym, "", 0, 0, 0, false, c, "");
    ASSERT_EQ(sheet.strokes.size(), 1u);
    EXPECT_EQ(sheet.strokes[0].points.size(), 5u);
    EXPECT_NEAR(ext.maxX, 2.54f, 1e-5);
    EXPECT_NEAR(ext.minY, -2.54f, 1e-5);
}

}  // namespace
