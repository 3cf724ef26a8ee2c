// Argument decoders of companion requests: numbers, hex text, compound queries and colour tokens.
#include "comma_locale.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>

namespace {

// Each case gives the text and the value the parser should return, with def standing for "not a
// number". Text may lead with whitespace and may trail a line feed, a blank or a '!' keyword. A
// second '.' or a comma also ends the number, so "1.2.3" gives 1.2. Trailing letters, nan, inf and
// out-of-range values such as 1e400 fall back to def. Hex floats are read, so "-0x1p3" gives -8.
TEST(RequestsDecoders, ParseDDIDouble) {
    const double def = -7.5;
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {nullptr, def},     {"", def},          {"0.25", 0.25},    {"0.25\n", 0.25},   {"0.25 !x", 0.25},
        {"0.25!quit:", 0.25}, {" \t\n1.5", 1.5}, {"-3", -3},       {"+2", 2},          {".5", 0.5},
        {"5.", 5},          {"1.2.3", 1.2},     {"1e3", 1000},     {"1E+2", 100},      {"2e-1x", def},
        {"12abc", def},     {"abc", def},       {"1e", def},       {"--1", def},       {"-", def},
        {"0x10", 16},       {"-0x1p3", -8},     {"0x", def},       {"nan", def},       {"inf", def},
        {"-inf", def},      {"1e400", def},     {"1,5", 1},      {"0.01!zoomrate:", 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Exact equality holds because each expected value is the double the same literal text
        // parses to.
        EXPECT_EQ(ParseDDIDouble(c.text, def), c.expected);
    }
}

// The decimal point stays "." when the process runs in a comma-decimal locale.
TEST(RequestsDecoders, ParseDDIDoubleIgnoresTheLocale) {
    // Gives the name of an installed comma-decimal locale, or null when there is none.
    const char* chosen = UseCommaDecimalLocale();
    ASSERT_TRUE(chosen) << "no comma-decimal locale can be had (package locales)";
    // A named global C++ locale also sets the C locale, which is the one the parser would see.
    std::locale::global(std::locale(chosen));
    EXPECT_EQ(ParseDDIDouble("0.25", 1), 0.25);
    EXPECT_EQ(ParseDDIDouble("0,25", 1), 0);  // the comma ends the number
    // Both calls restore the classic "C" locale, so later tests do not parse with commas.
    std::locale::global(std::locale::classic());
    setlocale(LC_ALL, "C");
}

// Digits are read two at a time, and each piece keeps the low 8 bits of its value. "414" gives 'A'
// from "41", then 0x04 from "4".
TEST(RequestsDecoders, HexToString) {
    struct Case {
        std::string hex;
        std::string expected;
    } cases[] = {
        {"414243", "ABC"},
        {"", ""},
        {"4", "\x04"},                      // odd length: the last piece has one digit
        {"414", "A\x04"},
        {"zz41", std::string("\0A", 2)},   // no readable digit gives 0
        {"4z", "\x04"},                     // reading stops at the first non-digit
        {"-1", "\xFF"},                     // low 8 bits of -1
        {" 5", "\x05"},
        {"+F", "\x0F"},
        {"0x", std::string("\0", 1)},
        {"6162FF", "ab\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(HexToString(c.hex), c.expected);
    }
}

// Colons split the text into at most three hex fields. Fields not given come out empty, and a
// fourth field is dropped.
TEST(RequestsDecoders, ParseCompoundDDI) {
    struct Case {
        const char* text;
        const char* q1;
        const char* q2;
        const char* q3;
    } cases[] = {
        {"414243:3130", "ABC", "10", ""},
        {"41::43", "A", "", "C"},
        {"", "", "", ""},
        {"41:", "A", "", ""},
        {":42", "", "B", ""},
        {"41:42:43:44", "A", "B", "C"},
        {"41:42:43:", "A", "B", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeding "old" shows that every output is overwritten, even with an empty string.
        std::string q1 = "old", q2 = "old", q3 = "old";
        ParseCompoundDDI(c.text, q1, q2, q3);
        EXPECT_EQ(q1, c.q1);
        EXPECT_EQ(q2, c.q2);
        EXPECT_EQ(q3, c.q3);
    }
}

// An empty or short token like "FFF" yields opaque white and still reports success. Only a token
// with no hex digit at all reports failure.
TEST(RequestsDecoders, HexToImU32) {
    struct Case {
        const char* token;
        uint32_t expected;
        bool ok;
    } cases[] = {
        {"A00064FF", 0xA00064FFu, true},  // red 255, green 100, blue 0, alpha 160
        {"FF0000FF", 0xFF0000FFu, true},  // opaque red
        {"FFF", 0xFFFFFFFFu, true},       // short token: opaque white
        {"", 0xFFFFFFFFu, true},
        {"FF00zz00", 0x0000FF00u, true},  // stops at the first z: green 255
        {"0x0000FF", 0x000000FFu, true},
        {"zzzzzzzz", 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // Seeding ok with the opposite answer proves that the call writes it.
        bool ok = !c.ok;
        EXPECT_EQ(HexToImU32(c.token, &ok), c.expected);
        EXPECT_EQ(ok, c.ok);
    }
}

}  // namespace
