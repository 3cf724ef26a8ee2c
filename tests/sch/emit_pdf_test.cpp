// PDF writer round trips: written files read back through the engine, qpdf and pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "pdf/pdf_fonts.h"
#include "flog.h"
#include "fpdf.h"
#include "reader_check.h"
#include "sch.h"

namespace {

namespace fs = std::filesystem;

class EmitPdf : public testing::Test {
protected:
    static void SetUpTestSuite() { FPDF_InitLibrary(); }
    ScratchDir dir{"emit_pdf_test"};
    std::string Out(const char* name) const { return (dir.path / name).string(); }
};

bool QpdfAccepts(const std::string& pdf) { return std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()) == 0; }

// Integer tokens of the file (uncompressed) beyond the range a PDF reader holds, +-2,147,483,647;
// hex strings are no numbers.
std::vector<std::string> OversizedIntegers(const std::string& pdf) {
    const std::string qdf = readercheck::Capture("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null");
    std::vector<std::string> found;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < qdf.size();) {
        if (qdf[i] == '<' && i + 1 < qdf.size() && qdf[i + 1] != '<') {
            i = qdf.find('>', i);
            continue;
        }
        if (!digit(qdf[i]) || (i > 0 && (digit(qdf[i - 1]) || qdf[i - 1] == '.'))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < qdf.size() && digit(qdf[end])) ++end;
        const std::string token = qdf.substr(i, end - i);
        const bool integer = end == qdf.size() || qdf[end] != '.';
        const size_t lead = token.find_first_not_of('0');
        const std::string value = lead == std::string::npos ? "0" : token.substr(lead);
        if (integer && (value.size() > 10 || (value.size() == 10 && value > "2147483647"))) found.push_back(token);
        i = end;
    }
    return found;
}

// The page's text through the engine, as UTF-16 code units without line breaks.
std::u16string EngineText(FPDF_PAGE page) {
    FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
    std::u16string s;
    const int n = FPDFText_CountChars(tp);
    for (int i = 0; i < n; ++i) {
        const unsigned int u = FPDFText_GetUnicode(tp, i);
        if (u != '\r' && u != '\n') s.push_back(static_cast<char16_t>(u));
    }
    FPDFText_ClosePage(tp);
    return s;
}

// UTF-16 without surrogates as UTF-8.
std::string Utf8(const std::u16string& units) {
    std::string out;
    for (char16_t u : units) {
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

sch::TextItem Text(const char* s, float x, float y, float rotation = 0) {
    sch::TextItem t;
    t.text = s;
    t.pos = {x, y};
    t.size = 12;
    t.rotation = rotation;
    return t;
}

TEST_F(EmitPdf, PagesAndSizes) {
    sch::SchDoc doc;
    EXPECT_FALSE(sch::EmitPDF(doc, Out("none.pdf")));  // no sheet: nothing written
    EXPECT_FALSE(fs::exists(Out("none.pdf")));

    sch::Sheet a;
    a.width = 300;
    a.height = 200;
    sch::Sheet bad;
    bad.width = std::numeric_limits<float>::infinity();
    sch::Sheet zero;
    zero.height = 0;
    sch::Sheet b;
    b.width = 100;
    b.height = 400;
    doc.sheets = {a, bad, zero, b};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("pages.pdf")));
    EXPECT_TRUE(QpdfAccepts(Out("pages.pdf")));
    EXPECT_EQ(fs::status(Out("pages.pdf")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("pages.pdf").c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    ASSERT_EQ(FPDF_GetPageCount(pdf), 2);  // the sheets without a usable size are left out
    const double want[2][2] = {{300, 200}, {100, 400}};
    for (int i = 0; i < 2; ++i) {
        FPDF_PAGE page = FPDF_LoadPage(pdf, i);
        EXPECT_NEAR(FPDF_GetPageWidth(page), want[i][0], 0.01);
        EXPECT_NEAR(FPDF_GetPageHeight(page), want[i][1], 0.01);
        EXPECT_TRUE(EngineText(page).empty());
        FPDF_ClosePage(page);
    }
    FPDF_CloseDocument(pdf);

    doc.sheets = {bad, zero};
    EXPECT_FALSE(sch::EmitPDF(doc, Out("nopage.pdf")));
    EXPECT_FALSE(fs::exists(Out("nopage.pdf")));
}

TEST_F(EmitPdf, TextsRoundTrip) {
    sch::Sheet s;
    s.width = 400;
    s.height = 400;
    s.texts = {Text("ABC", 50, 300), Text("UP", 200, 100, 90), Text("DOWN", 350, 50, 180),
               Text("caf\xe9", 50, 200), Text("\xc3\xa9", 50, 150), Text("", 10, 10)};
    sch::TextItem zero = Text("AB", 50, 100);
    zero.text = std::string("ZERO\0KEPT", 9);
    s.texts.push_back(zero);
    sch::TextItem faint = Text("FAINT", 200, 300);
    faint.color = {255, 0, 0, 128};
    s.texts.push_back(faint);
    sch::SchDoc doc;
    doc.sheets = {s};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("texts.pdf")));
    EXPECT_TRUE(QpdfAccepts(Out("texts.pdf")));

    const std::string text = readercheck::Capture("pdftotext '" + Out("texts.pdf") + "' -");
    // A Latin-1 byte and UTF-8 both read back as the character they stand for.
    // A zero byte is left out; the characters after it stay.
    for (const char* want : {"ABC", "UP", "DOWN", "caf\xc3\xa9", "\xc3\xa9", "ZEROKEPT", "FAINT"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
    EXPECT_EQ(text.find("\xc3\x83"), std::string::npos);  // no UTF-8 byte shown as a Latin-1 character

    // Placement by rotation: the boxes of "UP" stack upwards, those of "DOWN" run leftwards.
    FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("texts.pdf").c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(pdf, 0);
    FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
    auto box = [&](char16_t first, char16_t second, double& dx, double& dy) {
        const int n = FPDFText_CountChars(tp);
        for (int i = 0; i + 1 < n; ++i) {
            if (FPDFText_GetUnicode(tp, i) == first && FPDFText_GetUnicode(tp, i + 1) == second) {
                double l0, r0, b0, t0, l1, r1, b1, t1;
                FPDFText_GetCharBox(tp, i, &l0, &r0, &b0, &t0);
                FPDFText_GetCharBox(tp, i + 1, &l1, &r1, &b1, &t1);
                dx = (l1 + r1) / 2 - (l0 + r0) / 2;
                dy = (b1 + t1) / 2 - (b0 + t0) / 2;
                return true;
            }
        }
        return false;
    };
    double dx = 0, dy = 0;
    ASSERT_TRUE(box(u'U', u'P', dx, dy));
    EXPECT_GT(dy, 3);
    EXPECT_NEAR(dx, 0, 1);
    ASSERT_TRUE(box(u'D', u'O', dx, dy));
    EXPECT_LT(dx, -3);
    EXPECT_NEAR(dy, 0, 1);
    FPDFText_ClosePage(tp);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(pdf);
}

// A text holding line breaks is drawn as lines one below the other, across its baseline: the
// second line starts 1.5 sizes further "down" in the text's own turned frame.
TEST_F(EmitPdf, LineBreaksStackAlongTheRotation) {
    struct Case {
        const char* text;
        float rotation;
        double downX, downY;  // unit vector from one line to the next
    };
    const Case cases[] = {{"A\nB", 0, 0, -1},   {"A\r\nB", 90, 1, 0}, {"A\rB", 180, 0, 1},
                          {"A\n\nB", 270, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        sch::Sheet s;
        s.width = 200;
        s.height = 200;
        s.texts = {Text(c.text, 100, 100, c.rotation)};
        sch::SchDoc doc;
        doc.sheets = {s};
        ASSERT_TRUE(sch::EmitPDF(doc, Out("lines.pdf")));
        const std::string text = readercheck::Capture("pdftotext -raw '" + Out("lines.pdf") + "' -");
        EXPECT_EQ(readercheck::NoBlanks(text), "AB") << text;  // no break drawn as a character

        FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("lines.pdf").c_str(), nullptr);
        ASSERT_NE(pdf, nullptr);
        FPDF_PAGE page = FPDF_LoadPage(pdf, 0);
        FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
        double centre[2][2] = {};
        int found = 0;
        for (int i = 0; i < FPDFText_CountChars(tp); ++i) {
            const unsigned int u = FPDFText_GetUnicode(tp, i);
            if (u != 'A' && u != 'B') continue;
            double l, r, b, t;
            FPDFText_GetCharBox(tp, i, &l, &r, &b, &t);
            centre[u - 'A'][0] = (l + r) / 2;
            centre[u - 'A'][1] = (b + t) / 2;
            ++found;
        }
        FPDFText_ClosePage(tp);
        FPDF_ClosePage(page);
        FPDF_CloseDocument(pdf);
        ASSERT_EQ(found, 2);
        // "A" and "B" are equally wide, so their centres lie one or two line pitches apart.
        const double lines = std::string(c.text).find("\n\n") != std::string::npos ? 2 : 1;
        EXPECT_NEAR(centre[1][0] - centre[0][0], c.downX * 18 * lines, 0.5);
        EXPECT_NEAR(centre[1][1] - centre[0][1], c.downY * 18 * lines, 0.5);
    }
}

// Valid UTF-8 sequences are characters; every byte of an invalid one reads as Latin-1.
TEST(DecodeText, Utf8OrLatin1ByteByByte) {
    const struct {
        std::string bytes;
        std::u32string want;
    } cases[] = {
        {"R1 10k", U"R1 10k"},
        {"\xc2\xb5\xe2\x84\xa6\xf0\x9f\x98\x80", U"\u00B5\u2126\U0001F600"},
        {"10\xb5" "F", U"10\u00B5F"},                         // a lone Latin-1 byte
        {"\xc0\xaf", U"\u00C0\u00AF"},                          // overlong form
        {"\xed\xa0\x80", U"\u00ED\u00A0\u0080"},                // a surrogate
        {"\xf4\x90\x80\x80", U"\u00F4\u0090\u0080\u0080"},       // above U+10FFFF
        {"\xe2\x84", U"\u00E2\u0084"},                          // cut short
        {std::string("ab\0cd\0", 6), U"abcd"},                 // a zero byte is no character
    };
    for (const auto& c : cases) EXPECT_EQ(sch::DecodeText(c.bytes), c.want) << c.bytes;
}

// Texts beyond ASCII: each character reads back as written, through the engine and through
// pdftotext, in fonts embedded as subsets; a sheet of ASCII texts embeds nothing.
TEST_F(EmitPdf, UnicodeTextsReadBackAsWritten) {
    struct Case {
        const char* text;  // UTF-8, or Latin-1 where it is not valid UTF-8
        const char* want;  // UTF-8
    };
    const Case cases[] = {
        {"0.1\xc2\xb5" "F \xc2\xb1" "5%", "0.1\xc2\xb5" "F \xc2\xb1" "5%"},           // Nimbus Sans
        {"75\xe2\x84\xa6 75\xce\xa9", "75\xe2\x84\xa6 75\xce\xa9"},                 // ohm sign, omega: one glyph
        {"-40\xe2\x84\x83", "-40\xe2\x84\x83"},                                     // Noto Sans CJK: degree Celsius
        {"\xe5\x8e\x9f\xe7\x90\x86\xe5\x9b\xbe", "\xe5\x8e\x9f\xe7\x90\x86\xe5\x9b\xbe"},  // Chinese
        {"\xb5" "A \xc3\xa9t\xe9", "\xc2\xb5" "A \xc3\xa9t\xc3\xa9"},                   // Latin-1 bytes among UTF-8
        {"\xf0\x9f\x98\x80!", "?!"},                                               // a character no font has
    };
    sch::Sheet s;
    s.width = 400;
    s.height = 400;
    float y = 380;
    for (const Case& c : cases) s.texts.push_back(Text(c.text, 20, y -= 40));
    sch::SchDoc doc;
    doc.sheets = {s};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("unicode.pdf")));
    EXPECT_TRUE(QpdfAccepts(Out("unicode.pdf")));
    EXPECT_LT(fs::file_size(Out("unicode.pdf")), 40000u) << "fonts cut down to the characters drawn";

    const std::string fonts = readercheck::Capture("pdffonts '" + Out("unicode.pdf") + "'");
    EXPECT_NE(fonts.find("+NimbusSans-Regular"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("+NotoSansCJKsc-Regular"), std::string::npos) << fonts;
    const std::string text = readercheck::Capture("pdftotext '" + Out("unicode.pdf") + "' -");
    FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("unicode.pdf").c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(pdf, 0);
    const std::string engine = Utf8(EngineText(page));
    for (const Case& c : cases) {
        EXPECT_NE(engine.find(c.want), std::string::npos) << c.want << " in:\n" << engine;
        EXPECT_NE(text.find(c.want), std::string::npos) << c.want << " in:\n" << text;
    }

    // A run in another font starts where the one before ends: "0" and the degree Celsius touch.
    FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
    for (int i = 0; i + 1 < FPDFText_CountChars(tp); ++i) {
        if (FPDFText_GetUnicode(tp, i + 1) != 0x2103) continue;
        double l0, r0, b0, t0, l1, r1, b1, t1;
        FPDFText_GetCharBox(tp, i, &l0, &r0, &b0, &t0);
        FPDFText_GetCharBox(tp, i + 1, &l1, &r1, &b1, &t1);
        EXPECT_NEAR(l1, r0, 1.5);
    }
    FPDFText_ClosePage(tp);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(pdf);

    doc.sheets[0].texts = {Text("R1 10k", 20, 20)};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("ascii.pdf")));
    EXPECT_EQ(readercheck::Capture("qpdf --qdf '" + Out("ascii.pdf") + "' - 2>/dev/null").find("/FontFile"),
              std::string::npos);
}

// A zero byte in a reader's text costs no character: the fonts are cut down to every character the
// text draws, on every line, and a search finds them.
TEST_F(EmitPdf, ZeroByteInAKicadLabelKeepsEveryCharacter) {
    // "A", a zero byte, KiCad's escaped line break, then "ÄÖ 中文".
    const std::string label = std::string("A\0", 2) + "\\n\xc3\x84\xc3\x96 \xe4\xb8\xad\xe6\x96\x87";
    const std::string file = (dir.path / "zero.kicad_sch").string();
    WriteFile(file, "(kicad_sch (version 20231120) (generator eeschema) (lib_symbols)\n(label \"" + label +
                        "\" (at 20 20 0)) (wire (pts (xy 0 0) (xy 100 100))))\n");
    std::string pdfPath;
    ASSERT_TRUE(sch::LoadSchematicToTempPDF(file, pdfPath));
    const std::string read = readercheck::Capture("pdftotext '" + pdfPath + "' -");
    for (const char* want : {"A\n", "\xc3\x84\xc3\x96 \xe4\xb8\xad\xe6\x96\x87"})
        EXPECT_NE(read.find(want), std::string::npos) << want << " in:\n" << read;
    EXPECT_EQ(read.find('?'), std::string::npos) << read;

    FPDF_DOCUMENT pdf = FPDF_LoadDocument(pdfPath.c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(pdf, 0);
    FPDF_TEXTPAGE tp = FPDFText_LoadPage(page);
    const unsigned short query[] = {0xC4, 0xD6, 0};
    FPDF_SCHHANDLE search = FPDFText_FindStart(tp, query, 0, 0);
    EXPECT_TRUE(FPDFText_FindNext(search)) << "\"\xc3\x84\xc3\x96\" found";
    FPDFText_FindClose(search);
    FPDFText_ClosePage(tp);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(pdf);
    sch::CleanupSchematicTemp();
}

// Numbers beyond what a sheet shows still reach the file as numbers a reader holds: a whole number
// past the integer range is written as a real, a page of such a size is left out.
TEST_F(EmitPdf, EveryNumberIsOneAReaderHolds) {
    sch::Sheet s;
    s.width = 400;
    s.height = 400;
    s.strokes.push_back({{{0, 0}, {3e9f, 1e-39f}, {-3e9f, 3e38f}}, 7.2e37f, {}});
    for (const char* text : {"BIG", "B\xc3\x84G \xe4\xb8\xad"}) {
        s.texts.push_back(Text(text, 20, 20));
        s.texts.back().size = 1e30f;
    }
    s.texts.push_back(Text("FAR", 3e9f, -3e9f));
    sch::Sheet huge;
    huge.width = 3e9f;
    sch::SchDoc doc;
    doc.sheets = {s, huge};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("numbers.pdf")));
    EXPECT_TRUE(QpdfAccepts(Out("numbers.pdf")));
    EXPECT_EQ(OversizedIntegers(Out("numbers.pdf")), std::vector<std::string>{});
    EXPECT_EQ(readercheck::Capture("qpdf --show-npages '" + Out("numbers.pdf") + "'"), "1\n");
}

// Hostile widths and sizes from the readers: the item is left out and logged, the rest converts.
TEST_F(EmitPdf, HostileWidthsAndSizesFromReadersAreLeftOut) {
    const std::string kicadHead = "(kicad_sch (version 20231120) (generator eeschema)\n";
    const struct {
        const char* name;
        const char* file;
        std::string content;
    } cases[] = {
        {"EasyEDA wire of width 1e38", "wide.json",
         R"({"shape": ["W~0 0 100 100~#008800~1", "W~0 0 50 50~#008800~1e38", "N~10~20~0~#000~KEPT"]})"},
        {"KiCad stroke of width 1e30", "wide.kicad_sch",
         kicadHead + "(lib_symbols (symbol \"L:W\" (symbol \"W_1_1\" (polyline (pts (xy 0 0) (xy 0 5)) "
                     "(stroke (width 1e30))))))\n(symbol (lib_id \"L:W\") (at 50 50 0))"
                     "(label \"KEPT\" (at 20 20 0)) (wire (pts (xy 0 0) (xy 100 100))))\n"},
        {"KiCad text of size 1e30", "large.kicad_sch",
         kicadHead + "(lib_symbols)(label \"HUGE\" (at 30 30 0) "
                     "(effects (font (size 1e30 1e30)) (justify left bottom)))"
                     "(label \"KEPT\" (at 20 20 0)) (wire (pts (xy 0 0) (xy 100 100))))\n"},
    };
    const ScratchDir logDir("emit_pdf_hostile_log");
    flog_init(logDir.path / "test.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(logDir.path / "test.log");
        WriteFile(dir.path / c.file, c.content);
        std::string pdf;
        ASSERT_TRUE(sch::LoadSchematicToTempPDF((dir.path / c.file).string(), pdf));
        EXPECT_TRUE(QpdfAccepts(pdf));
        EXPECT_EQ(OversizedIntegers(pdf), std::vector<std::string>{});
        const std::string log = ReadFile(logDir.path / "test.log");
        EXPECT_NE(log.find("sheet 1: 1 items left out, wider or larger than any page"), std::string::npos) << log;
        const std::string text = readercheck::Capture("pdftotext '" + pdf + "' -");
        EXPECT_NE(text.find("KEPT"), std::string::npos) << text;
        EXPECT_EQ(text.find("HUGE"), std::string::npos) << text;
    }
    flog_init("");
    sch::CleanupSchematicTemp();
}

// More texts in one font on one page than MuPDF's reference count reaches (32,767): 17,000 labels in
// the standard font, and one text whose 60,000 runs alternate between the two embedded fonts. The
// sanitizer build reports a font that is never freed; every build finds each text on its page.
TEST_F(EmitPdf, TensOfThousandsOfTextsInOneFont) {
    sch::Sheet labels;
    labels.width = 2000;
    labels.height = 2000;
    for (int i = 0; i < 17000; ++i) {
        labels.texts.push_back(Text("", float(i % 100) * 20, float(i / 100) * 10));
        labels.texts.back().text = "N" + std::to_string(i);
    }
    sch::Sheet mixed = labels;
    mixed.texts = {Text("", 10, 10)};
    for (int i = 0; i < 30000; ++i) mixed.texts[0].text += "a\xe4\xb8\xad";  // a, then a CJK character
    sch::SchDoc doc;
    doc.sheets = {labels, mixed};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("many.pdf")));

    FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("many.pdf").c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    std::u16string text[2];
    for (int p = 0; p < 2; ++p) {
        FPDF_PAGE page = FPDF_LoadPage(pdf, p);
        text[p] = EngineText(page);
        FPDF_ClosePage(page);
    }
    FPDF_CloseDocument(pdf);
    EXPECT_NE(text[0].find(u"N0"), std::u16string::npos);
    EXPECT_NE(text[0].find(u"N16999"), std::u16string::npos);
    EXPECT_EQ(std::count(text[1].begin(), text[1].end(), u'a'), 30000);
    EXPECT_EQ(std::count(text[1].begin(), text[1].end(), u'\u4e2d'), 30000);
}

TEST_F(EmitPdf, SmallItemsAndPaint) {
    sch::Sheet s;
    s.width = 100;
    s.height = 100;
    s.strokes.push_back({{{10, 10}}, 1, {}});  // one point: not drawn
    s.fills.push_back({{{1, 1}, {2, 2}}, {}});   // two points: not drawn
    sch::SchDoc doc;
    doc.sheets = {s};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("small.pdf")));
    const std::string small =
        readercheck::Capture("qpdf --qdf --object-streams=disable '" + Out("small.pdf") + "' - 2>/dev/null");
    EXPECT_EQ(small.find(" l\n"), std::string::npos);
    EXPECT_EQ(small.find(" m\n"), std::string::npos);

    s.strokes.push_back({{{10, 10}, {90, 90}}, 4, {255, 0, 0, 255}});
    s.fills.push_back({{{50, 10}, {90, 10}, {90, 40}}, {0, 0, 255, 100}});
    doc.sheets = {s};
    ASSERT_TRUE(sch::EmitPDF(doc, Out("paint.pdf")));
    EXPECT_TRUE(QpdfAccepts(Out("paint.pdf")));
    const std::string paint =
        readercheck::Capture("qpdf --qdf --object-streams=disable '" + Out("paint.pdf") + "' - 2>/dev/null");
    EXPECT_NE(paint.find("/ca .392"), std::string::npos) << "alpha below 255 reaches an ExtGState";
    // Fills are painted before strokes.
    EXPECT_LT(paint.find("\nf\n"), paint.find("\nS\n"));

    // Rendered: the stroke's red reaches the pixel on the diagonal.
    FPDF_DOCUMENT pdf = FPDF_LoadDocument(Out("paint.pdf").c_str(), nullptr);
    ASSERT_NE(pdf, nullptr);
    FPDF_PAGE page = FPDF_LoadPage(pdf, 0);
    FPDF_BITMAP bmp = FPDFBitmap_Create(100, 100, 1);
    FPDFBitmap_FillRect(bmp, 0, 0, 100, 100, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp, page, 0, 0, 100, 100, 0, 0);
    const auto* px = static_cast<const unsigned char*>(FPDFBitmap_GetBuffer(bmp)) + 30 * FPDFBitmap_GetStride(bmp) + 70 * 4;
    EXPECT_GT(px[2], 200);  // B,G,R,A at (70, 30) from the top: the point (70, 70)
    EXPECT_LT(px[1], 60);
    FPDFBitmap_Destroy(bmp);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(pdf);
}

TEST_F(EmitPdf, WriteFailures) {
    sch::SchDoc doc;
    doc.sheets.resize(1);
    doc.sheets[0].texts.push_back(Text("SOME TEXT", 10, 10));
    EXPECT_FALSE(sch::EmitPDF(doc, Out("missing/dir/x.pdf")));
    EXPECT_FALSE(fs::exists(Out("missing")));

    // A short write (file size limit) leaves no truncated PDF behind.
    const std::string path = Out("short.pdf");
    EXPECT_TRUE(readercheck::ChildSucceeds([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(sch::EmitPDF(doc, path) ? 1 : 0);
    }));
    EXPECT_FALSE(fs::exists(path));

    // No symbolic link is followed at the name.
    const std::string target = Out("target");
    const std::string link = Out("link.pdf");
    fs::create_symlink(target, link);
    EXPECT_FALSE(sch::EmitPDF(doc, link));
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
