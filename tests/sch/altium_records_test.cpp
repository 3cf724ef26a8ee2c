// Altium record layer: record extraction from streams and text lines, pipe-record parsing, and the
// field accessors as tables of value -> result.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "altium/altium.h"

namespace {

using sch::PipeRecord;

// Frames each body behind a 4-byte little-endian header whose low 24 bits are the body size and
// whose top byte is the type; unlike the reader test's Stream, no zero byte is added. For example
// type 1 with a 10-byte body gives 0A 00 00 01.
std::vector<uint8_t> Framed(const std::vector<std::pair<uint8_t, std::string>>& bodies) {
    std::vector<uint8_t> out;
    for (const auto& [type, body] : bodies) {
        const uint32_t header = uint32_t(body.size()) | (uint32_t(type) << 24);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(header >> (8 * i)));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// Lists the RECORD value of each record in order; each extracted record must hold that field.
std::vector<std::string> Kinds(const std::vector<PipeRecord>& records) {
    std::vector<std::string> out;
    for (const PipeRecord& r : records) out.push_back(std::string(*r.find("RECORD")));
    return out;
}

TEST(AltiumRecords, BinaryFraming) {
    using std::string_literals::operator""s;
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<std::string> kinds;
    };
    // A single record whose last byte is dropped, so the header announces one byte more than
    // follows.
    std::vector<uint8_t> cut = Framed({{0, "|RECORD=1|A=b"s + '\0'}});
    cut.pop_back();
    const Case cases[] = {
        {"three bytes", {1, 0, 0}, {}},
        {"first header announces more than follows", cut, {}},
        {"header without RECORD, then two records",
         Framed({{0, "|HEADER=Protel|WEIGHT=2"s + '\0'}, {0, "|RECORD=31"s + '\0'}, {0, "|RECORD=1|X=1"s}}),
         {"31", "1"}},
        {"type 1 body skipped whole", Framed({{1, "|RECORD=9|binary"s}, {0, "|RECORD=2"s + '\0'}}), {"2"}},
        {"empty body skipped", Framed({{0, ""}, {0, "|RECORD=4"s + '\0'}}), {"4"}},
        {"a body of one zero byte", Framed({{0, "\0"s}, {0, "|RECORD=5"s}}), {"5"}},
        {"last record cut off",
         [] {
             std::vector<uint8_t> s = Framed({{0, "|RECORD=6"s}, {0, "|RECORD=7|LONG=xxxx"s}});
             s.resize(s.size() - 2);
             return s;
         }(),
         {"6"}},
    };
    // The header record, the empty body and a body of one zero byte give no record; a body without
    // a trailing zero is still read, and a record cut short is dropped while the ones before it
    // are kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PipeRecord> records;
        sch::ExtractBinaryStreamRecords(c.stream, records);
        EXPECT_EQ(Kinds(records), c.kinds);
    }
    std::vector<PipeRecord> records;
    const std::vector<uint8_t> stream = Framed({{0, "|RECORD=1|TEXT=ab"s + '\0'}});
    sch::ExtractBinaryStreamRecords(stream, records);
    ASSERT_EQ(records.size(), 1u);
    // The trailing zero byte is not part of the last value.
    EXPECT_EQ(*records[0].find("TEXT"), "ab");
}

TEST(AltiumRecords, AsciiLines) {
    const std::string text =
        "|HEADER=Protel for Windows - Schematic Capture Ascii File Version 5.0|WEIGHT=3\r\n"
        "\r\n"
        "|RECORD=31|FONTIDCOUNT=1\r\n"
        "\n\n"
        "|record=5|lower case key is no record line\n"
        "|NAME=x|RECORD=\r"
        "|OWNER=1|xRECORD=2\r\n"
        "|RECORD=27|LOCATIONCOUNT=2";
    std::vector<PipeRecord> records;
    sch::ExtractAsciiRecords(text, records);
    // The header line, blank lines, the lower-case "record=" line and "xRECORD" give no record; a
    // line ended by CR alone still counts, with an empty kind, and the last line needs no line
    // end.
    EXPECT_EQ(Kinds(records), (std::vector<std::string>{"31", "", "27"}));
    // No copy of the text: the fields point into it, and a name is found in any case.
    const std::string_view count = *records[0].find("fontidcount");
    EXPECT_EQ(count, "1");
    // The value lies inside the input buffer, so the text must outlive the records taken from it.
    EXPECT_TRUE(count.data() > text.data() && count.data() < text.data() + text.size());

    records.clear();
    // Input of blank lines only, or of nothing, adds no record.
    sch::ExtractAsciiRecords("\r\n\r\n", records);
    sch::ExtractAsciiRecords("", records);
    EXPECT_TRUE(records.empty());
}

TEST(AltiumRecords, ParsePipeRecord) {
    using std::string_literals::operator""s;
    struct Case {
        const char* name;
        std::string text;
        PipeRecord want;
    };
    const Case cases[] = {
        {"keys upper-cased, later = in the value",
         "|RECORD=1|Name=R1|Text=a=b|",
         {{"RECORD", "1"}, {"NAME", "R1"}, {"TEXT", "a=b"}}},
        {"repeated key keeps the last value", "|A=1|a=2", {{"A", "2"}}},
        {"trailing CR, LF and zero bytes removed", "|A=x\r\n\0\r"s, {{"A", "x"}}},
        {"fields without = and empty fields ignored", "||junk|=v| B =w", {{"", "v"}, {" B ", "w"}}},
        {"no leading bar", "RECORD=2|X=", {{"RECORD", "2"}, {"X", ""}}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sch::ParsePipeRecord(c.text), c.want);
    }
}

TEST(AltiumAccessors, GetIntAndGetBool) {
    struct IntCase {
        const char* value;  // null: field missing
        int32_t want;
    };
    // Leading digits are read and the rest ignored; an empty or missing field gives the default;
    // leading blanks are skipped, but a sign must touch its digits; values beyond int32 clamp to
    // its limits.
    const IntCase ints[] = {
        {"12abc", 12},
        {"abc", 0},
        {"", -5},
        {nullptr, -5},
        {" \t-7", -7},
        {"+5", 5},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        PipeRecord r;
        if (c.value) r.set("K", c.value);
        EXPECT_EQ(sch::GetInt(r, "K", -5), c.want);
    }
    struct BoolCase {
        const char* value;
        bool def, want;
    };
    // Only the first character counts: T, 1 or Y in either case is true, and any other character
    // is false; a leading blank is not skipped, and an empty or missing field gives the default.
    const BoolCase bools[] = {
        {"True", false, true}, {"FALSE", true, false}, {"", true, true},    {nullptr, true, true},
        {"t", false, true},    {"1", false, true},     {"Y", false, true},  {"y", false, true},
        {"0", true, false},    {"N", true, false},     {" T", true, false},
    };
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        PipeRecord r;
        if (c.value) r.set("K", c.value);
        EXPECT_EQ(sch::GetBool(r, "K", c.def), c.want);
    }
}

TEST(AltiumAccessors, GetText) {
    struct Case {
        const char* name;
        PipeRecord rec;
        std::string want;
    };
    // A non-empty %UTF8% twin wins and is taken as UTF-8; otherwise bytes are read as Latin-1, so
    // 0xB5 becomes C2 B5. Then each double backslash becomes one and each single one is removed.
    const Case cases[] = {
        {"UTF-8 twin preferred and kept as is", {{"TEXT", "\xB5"}, {"%UTF8%TEXT", "\xC2\xB5V"}}, "\xC2\xB5V"},
        {"Latin-1 converted to UTF-8", {{"TEXT", "10\xB5\xFF"}}, "10\xC2\xB5\xC3\xBF"},
        {"empty twin falls back", {{"TEXT", "a"}, {"%UTF8%TEXT", ""}}, "a"},
        {"double backslash becomes one", {{"TEXT", "a\\\\b"}}, "a\\b"},
        {"single backslash removed", {{"TEXT", "R\\E\\S\\E\\T\\"}}, "RESET"},
        {"backslashes in the twin folded too", {{"%UTF8%TEXT", "\\\\\\x"}}, "\\x"},
        {"missing", {{"NAME", "x"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sch::GetText(c.rec, "TEXT"), c.want);
    }
}

TEST(AltiumAccessors, GetCoordMM) {
    struct Case {
        const char* value;
        const char* frac;
        float want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Units of 0.254 mm, with _FRAC adding hundred-thousandths of a unit away from zero: 100 plus
    // 50000 is 100.5 units. A missing, empty or non-finite value or fraction, or a result beyond
    // float, gives the default of 20 units (5.08 mm); text that is not a number reads as 0.
    const Case cases[] = {
        {"100", nullptr, 25.4f},
        {"100", "50000", 100.5f * 0.254f},
        {"-100", "50000", -100.5f * 0.254f},
        {"0", "50000", 0.5f * 0.254f},
        {nullptr, nullptr, 5.08f},  // default 20 units
        {"", "50000", 5.08f},
        {" 1.5e1x", "", 15.0f * 0.254f},
        {"abc", nullptr, 0.0f},
        {"nan", nullptr, 5.08f},
        {"-inf", nullptr, 5.08f},
        {"1e39", nullptr, 5.08f},
        {"3e38", nullptr, 3e38f * 0.254f},
        {"2e38", "9e38", 5.08f},
        {"+.5", nullptr, 0.5f * 0.254f},
        {"1e-60", nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        PipeRecord r;
        if (c.value) r.set("LOCATION.X", c.value);
        if (c.frac) r.set("LOCATION.X_FRAC", c.frac);
        const float got = sch::GetCoordMM(r, "LOCATION.X", 20);
        EXPECT_FLOAT_EQ(got, c.want);
        // Whatever the input, the coordinate is never infinite.
        EXPECT_NE(std::fabs(got), inf);
    }
    // ParseFloat alone neither clamps nor replaces: overflow gives infinity and "nan" stays NaN;
    // GetCoordMM replaces these with its default.
    EXPECT_EQ(sch::ParseFloat("+-1"), 0.0f);
    EXPECT_EQ(sch::ParseFloat("-1e50"), -inf);
    EXPECT_TRUE(std::isnan(sch::ParseFloat("nan")));
}

TEST(AltiumAccessors, WinColorToIR) {
    const sch::Color fb{1, 2, 3, 255};
    struct Case {
        int32_t colour;
        bool allowLight;
        sch::Color want;
    };
    // The low byte is red, then green, then blue, and the top byte is ignored; negative values
    // fall back. Without allowLight, a colour lighter than 220 falls back. Pure green weighs 149
    // though one channel is 255, so lightness is not the brightest channel.
    const Case cases[] = {
        {0xFFFFFF, false, fb},
        {0xFFFFFF, true, {255, 255, 255, 255}},
        {0x808080, false, {128, 128, 128, 255}},
        {0x808080, true, {128, 128, 128, 255}},
        {-1, true, fb},
        {-16777216, true, fb},
        {0x7F0000FF, false, {255, 0, 0, 255}},    // highest byte ignored
        {0xDCDCDC, false, {220, 220, 220, 255}},  // lightness 220 is kept
        {0xDDDDDD, false, fb},                    // 221 is too light for an outline
        {0x00FF00, false, {0, 255, 0, 255}},      // pure green: lightness 149
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        const sch::Color got = sch::WinColorToIR(c.colour, fb, c.allowLight);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, 255);
    }
}

TEST(AltiumAccessors, LineWidthPt) {
    struct Case {
        const char* value;
        float want;
    };
    // LINEWIDTH 0 to 3 are 0.12, 0.18, 0.35 and 0.55 mm in points; any other or missing value
    // gives the default, which is in millimetres and is multiplied by 2.8346457.
    const Case cases[] = {
        {"0", 0.34015748f},       {"1", 0.51023626f},        {"2", 0.99212599f},           {"3", 1.5590552f},
        {"7", 0.5f * 2.8346457f}, {"-1", 0.5f * 2.8346457f}, {nullptr, 0.5f * 2.8346457f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        PipeRecord r;
        if (c.value) r.set("LINEWIDTH", c.value);
        EXPECT_FLOAT_EQ(sch::LineWidthPt(r, 0.5f), c.want);
    }
}

}  // namespace
