// Tables of JSON texts to values or errors, and the forgiving accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "containers/minijson.h"

using minijson::JValue;

namespace {

struct ErrorCase {
    std::string text;
    std::string error;
    uint64_t pos;
};

// Each case must fail with exactly this message and this errorPos. Blank-only input fails at its
// end: offset 5 for "   \n\t". A lone byte order mark fails at offset 3, after its three bytes.
// Trailing commas fail where the missing element or key should start: "[1,]" at the "]" in offset
// 3.
TEST(MiniJson, ErrorsAndTheirPositions) {
    const ErrorCase cases[] = {
        {"", "unexpected character", 0},
        {"   \n\t", "unexpected character", 5},
        {"\xEF\xBB\xBF", "unexpected character", 3},
        {"tru", "bad literal", 0},
        {"nul", "bad literal", 0},
        {"True", "unexpected character", 0},
        {"+1", "unexpected character", 0},
        {".5", "unexpected character", 0},
        {"[0x10]", "expected , or ]", 2},
        {"[1,]", "unexpected character", 3},
        {"{\"a\":1,}", "expected string", 7},
        {"{a:1}", "expected string", 1},
        {"{\"a\" 1}", "expected :", 5},
        {"{\"a\":1 \"b\":2}", "expected , or }", 7},
        {"\"abc", "unterminated string", 4},
        {"\"a\\", "bad escape", 3},
        {"\"\\u12", "bad \\u", 3},
        {"\"\\u12zz\"", "bad hex", 6},
        {"[1", "expected , or ]", 2},
        {"{\"a\"", "expected :", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = minijson::parse(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.errorPos, c.pos);
    }
}

// One text that must parse as a bare number, and the exact double it must yield.
struct NumberCase {
    std::string text;
    double value;
};

// A number reads the longest prefix that forms one, and the rest is ignored. "1.2.3" gives 1.2,
// "1e" drops the bare exponent and gives 1, and "-" or "--5" gives 0 with no error. Too large an
// exponent gives plus or minus infinity and too small a one gives 0. "0.00001e400" is 1e395, so it
// overflows.
TEST(MiniJson, LooseNumbersTakeTheLongestPrefix) {
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {"-", 0},       {"--5", 0},       {"1.2.3", 1.2},  {"1e", 1},         {"007", 7},
        {"-2.5e1", -25}, {"1e999", inf},  {"-1e999", -inf}, {"1e-999", 0},   {"0.00001e400", inf},
        {"12abc", 12},  {"3.25", 3.25},   {"1E+2", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = minijson::parse(c.text);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.value.kind, JValue::Number);
        EXPECT_EQ(r.value.number, c.value);
    }
}

// Parse reads one value and ignores whatever follows it, leaving errorPos at 0. "[1][2,3]" yields
// only the one-element first array, and "nullx" is still null. A byte order mark followed by
// blanks is skipped before the value.
TEST(MiniJson, LiteralsAndTrailingText) {
    auto r = minijson::parse("  true  x");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.kind, JValue::Bool);
    EXPECT_TRUE(r.value.boolean);
    EXPECT_EQ(r.errorPos, 0u);

    r = minijson::parse("[1][2,3]");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.value.size(), 1u);
    EXPECT_EQ(r.value.at(0).number, 1);

    r = minijson::parse("nullx");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.kind, JValue::Null);

    r = minijson::parse("\xEF\xBB\xBF false");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.kind, JValue::Bool);
    EXPECT_FALSE(r.value.boolean);
}

TEST(MiniJson, StringEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xED\xA0\xBD\xED\xB8\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\q")", "q"},
        {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
        {R"("\u0041\u07FF")", "A\xDF\xBF"},
        {"\"raw \x01\xFF\"", "raw \x01\xFF"},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        auto r = minijson::parse(text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.kind, JValue::String);
        EXPECT_EQ(r.value.text, bytes);
    }
}

// A repeated key keeps its last value, so "b" reads 3, not 1. Members iterate sorted by key, so
// "a" comes first although it was written second.
TEST(MiniJson, ObjectsKeepLastValueInKeyOrder) {
    auto r = minijson::parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r.value.isObject());
    ASSERT_EQ(r.value.members.size(), 2u);
    EXPECT_EQ(r.value.members.begin()->first, "a");
    EXPECT_EQ(r.value.get("b").number, 3);
}

// Every miss reads as a null value, so a chain of get and at never fails. That covers a missing
// key, an index past the end, get on an array, at on an object, and size of an object. Typed
// accessors return the default whenever the kind differs, never converting between strings,
// numbers and booleans.
TEST(MiniJson, MissesReadAsNullAndDefaults) {
    auto r = minijson::parse(R"({"devices":{"d1":{"attributes":{"Symbol":"u1"}}},"list":[1,"2",true]})");
    ASSERT_TRUE(r.ok);
    const JValue& v = r.value;
    EXPECT_EQ(v.get("devices").get("d1").get("attributes").get("Symbol").asString(), "u1");
    EXPECT_EQ(v.get("devices").get("zz").get("attributes").get("Symbol").asString("def"), "def");
    EXPECT_EQ(v.get("list").at(3).kind, JValue::Null);
    EXPECT_EQ(v.at(0).kind, JValue::Null);               // at on an object
    EXPECT_EQ(v.get("list").get("x").kind, JValue::Null);  // get on an array
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.get("list").at(1).asFloat(5.0f), 5.0f);    // digits in a string are not converted
    EXPECT_EQ(v.get("list").at(0).asBool(false), false);   // nor is a number a boolean
    EXPECT_EQ(v.get("list").at(2).asBool(false), true);
    EXPECT_EQ(v.get("list").at(0).asString("d"), "d");
}

// asInt truncates toward zero (2.9 gives 2, -2.9 gives -2) and clamps finite values to the int32
// range. asFloat keeps 1e10, which fits a float, but returns the default for 1e300, which does
// not. Infinite values give the default from both.
TEST(MiniJson, NumericAccessorsStayDefined) {
    struct Case {
        std::string text;
        int32_t asInt;
        float asFloat;
    };
    const Case cases[] = {
        {"2.9", 2, 2.9f},
        {"-2.9", -2, -2.9f},
        {"1e10", std::numeric_limits<int32_t>::max(), 1e10f},
        {"-1e10", std::numeric_limits<int32_t>::min(), -1e10f},
        {"1e300", std::numeric_limits<int32_t>::max(), -1.0f},  // beyond float range: default
        {"1e999", -7, -1.0f},                                   // infinite: defaults
        {"-1e999", -7, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = minijson::parse(c.text);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.value.asInt(-7), c.asInt);
        EXPECT_EQ(r.value.asFloat(-1.0f), c.asFloat);
    }
}

// Exactly kMaxDepth nested arrays parse. Deeper input fails with "nesting too deep" at offset
// kMaxDepth, the first bracket past the limit, however long the text runs. Objects nested through
// "{\"a\":" count against the same limit.
TEST(MiniJson, NestingIsBounded) {
    std::string ok(minijson::kMaxDepth, '[');
    ok += std::string(minijson::kMaxDepth, ']');
    EXPECT_TRUE(minijson::parse(ok).ok);

    std::string deep(200000, '[');
    auto r = minijson::parse(deep);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "nesting too deep");
    EXPECT_EQ(r.errorPos, static_cast<uint64_t>(minijson::kMaxDepth));

    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
    r = minijson::parse(objects);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "nesting too deep");
}

}  // namespace
