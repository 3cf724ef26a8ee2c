// JsonDoc and JVal: what parses, what fails and where, and the null-safe handle operations.
#include "containers/jsondoc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;

// The byte-order mark the parser skips at the start of a text; on its own it leaves no value to
// parse, so the rejected cases include it.
const std::string kBom = "\xEF\xBB\xBF";

TEST(JsonDoc, AcceptsRelaxedSyntax) {
    // Every form here is accepted: trailing commas, line and block comments anywhere between
    // tokens, surrounding white space including "\r\n", and a bare string or number as the root.
    const char* cases[] = {
        "{}",
        "[]",
        "  [1, 2]  \r\n",
        "[1, 2,]",
        "{\"a\": 1,}",
        "// line comment\n[1]",
        "/* block */ {\"a\" /* inside */ : [1 /* here */]} /* after */",
        "[1] // trailing comment",
        "\"just a string\"",
        "-1.5e3",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        sch::JsonDoc doc;
        EXPECT_TRUE(doc.parse(text));
    }
}

TEST(JsonDoc, RejectsEverythingElse) {
    const std::string cases[] = {
        "",
        kBom,
        "\xEF\xBB",           // two bytes are never a byte-order mark
        "\xBB{}",             // nor is a lone trailing byte of one
        "[1] [2]",            // a second value after the root
        "[1] x",
        "[1]\0[2]"s,          // content hidden behind a zero byte
        "{}\0"s,
        "[NaN]",
        "[Infinity]",
        "[-inf]",
        "[1e400]",
        "[01]",
        "[0x10]",
        "{'a': 1}",
        "{a: 1}",
        "[\"\\x\"]",          // malformed escape
        "[\"\\uZZZZ\"]",
        "[1,,]",
        "[",
        "{\"a\" 1}",
    };
    for (const std::string& text : cases) {
        // PrintToString shows zero bytes and high bytes in the trace, which the raw text would cut
        // short or garble.
        SCOPED_TRACE(testing::PrintToString(text));
        sch::JsonDoc doc;
        EXPECT_FALSE(doc.parse(text));
        // Each failure leaves a message and a position no later than the end of the text, and the
        // root stays none of array, object or string.
        EXPECT_FALSE(doc.error().empty());
        EXPECT_LE(doc.errorPos(), text.size());
        EXPECT_FALSE(doc.root().isArray() || doc.root().isObject() || doc.root().isString());
    }
}

TEST(JsonDoc, ByteOrderMarkIsSkippedAndNotCounted) {
    sch::JsonDoc doc;
    ASSERT_TRUE(doc.parse(kBom + "{\"a\": \"b\"}"));
    EXPECT_EQ(doc.root().get("a").asString(), "b");

    const std::string bad = "{\"key\": [1, 2 3]}";
    sch::JsonDoc plain, marked;
    ASSERT_FALSE(plain.parse(bad));
    ASSERT_FALSE(marked.parse(kBom + bad));
    EXPECT_GT(plain.errorPos(), 0u);
    // The mark is not counted, so a position and message after it match those of the same text
    // without it.
    EXPECT_EQ(marked.errorPos(), plain.errorPos());
    EXPECT_EQ(marked.error(), plain.error());
}

TEST(JsonDoc, TrailingZeroByteReportsItsPosition) {
    sch::JsonDoc doc;
    // The s suffix keeps the zero byte and the "[2]" after it in the string; index 4 is that zero
    // byte, just after "[1] ".
    ASSERT_FALSE(doc.parse("[1] \0 [2]"s));
    EXPECT_EQ(doc.errorPos(), 4u);
}

TEST(JsonDoc, InvalidUtf8StaysRaw) {
    sch::JsonDoc doc;
    ASSERT_TRUE(doc.parse("[\"a\xFF\xC3(\xED\xA0\x80z\"]"));
    // Strings are not checked as UTF-8: their bytes come back exactly as written.
    EXPECT_EQ(doc.root().at(0).asString(), "a\xFF\xC3(\xED\xA0\x80z");
}

TEST(JsonDoc, DeepNestingReturnsWithoutCrash) {
    const size_t depth = 1000000;
    sch::JsonDoc doc;
    // A million nested arrays parse, and the outermost holds exactly one element; the unclosed
    // arrays and object keys below must return false, not crash.
    EXPECT_TRUE(doc.parse(std::string(depth, '[') + std::string(depth, ']')));
    EXPECT_EQ(doc.root().size(), 1u);
    EXPECT_FALSE(doc.parse(std::string(depth, '[')));
    std::string objects;
    for (size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    EXPECT_FALSE(doc.parse(objects));
}

TEST(JsonDoc, ParsingAgainDropsThePreviousDocument) {
    sch::JsonDoc doc;
    ASSERT_TRUE(doc.parse("[1]"));
    ASSERT_TRUE(doc.root().isArray());
    EXPECT_FALSE(doc.parse("[1"));
    // A failed parse drops the earlier root rather than leaving the old array reachable.
    EXPECT_FALSE(doc.root().isArray());
    EXPECT_EQ(doc.root().size(), 0u);
    ASSERT_TRUE(doc.parse("{}"));
    EXPECT_TRUE(doc.root().isObject());
}

TEST(JVal, KindsAndBounds) {
    sch::JsonDoc doc;
    ASSERT_TRUE(doc.parse(R"({"dup": "first", "dup": "second", "num": 5, "arr": [1, "x", {}],
                              "obj": {"k": "v"}, "zero": "a\u0000b", "ab": 1})"));
    const sch::JVal root = doc.root();
    EXPECT_TRUE(root.isObject());
    EXPECT_EQ(root.size(), 0u);  // objects have no size
    // Duplicate keys keep the first value.
    EXPECT_EQ(root.get("dup").asString(), "first");
    EXPECT_EQ(root.get("num").asString("dflt"), "dflt");
    EXPECT_EQ(root.get("zero").asString(), "a");
    // Only "ab" exists, so get matches whole keys, not prefixes.
    EXPECT_FALSE(root.get("a").isString() || root.get("a").isArray() || root.get("a").isObject());
    EXPECT_EQ(root.get("missing").asString("d"), "d");
    EXPECT_EQ(root.get(nullptr).asString("d"), "d");

    const sch::JVal arr = root.get("arr");
    EXPECT_TRUE(arr.isArray());
    EXPECT_EQ(arr.size(), 3u);
    EXPECT_EQ(arr.at(1).asString(), "x");
    EXPECT_TRUE(arr.at(2).isObject());
    EXPECT_FALSE(arr.at(3).isObject());
    EXPECT_EQ(arr.at(3).asString("d"), "d");
    // An index that wraps to 1 when narrowed to 32 bits must still be out of range.
    EXPECT_FALSE(arr.at((uint64_t{1} << 32) + 1).isString());
    // SIZE_MAX is out of range as well.
    EXPECT_FALSE(arr.at(SIZE_MAX).isString());
    EXPECT_FALSE(arr.get("0").isString());  // get on an array
    EXPECT_FALSE(root.get("obj").at(0).isString());  // at on an object
    EXPECT_EQ(root.get("obj").get("k").asString(), "v");

    // A default JVal is an empty handle: each accessor returns an empty result or the given
    // default, so get and at chain without checks between steps.
    const sch::JVal none;
    EXPECT_FALSE(none.isArray() || none.isObject() || none.isString());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.get("x").at(0).get("y").asString("chain"), "chain");
}

}  // namespace
