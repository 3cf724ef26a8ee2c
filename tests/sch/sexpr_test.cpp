// The S-expression reader as a table of text to tree or error, its look-ups, and file reading.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "containers/sexpr.h"
#include "test_files.h"

namespace {

// Renders a tree back as text with every argument quoted, so one string shows the whole result.
std::string Show(const sexpr::Node& n) {
    std::string s = "(" + std::string(n.name);
    for (const std::string_view a : n.args) s += " '" + std::string(a) + "'";
    for (const sexpr::Node& c : n.children) s += " " + Show(c);
    return s + ")";
}

TEST(Sexpr, ParseTable) {
    struct Case {
        std::string text;
        std::string tree;   // expected Show(root) when ok
        std::string error;  // expected error, empty for success
    };
    const Case cases[] = {
        {"(a b c)", "(a 'b' 'c')", ""},
        {"  \t\r\n(a)", "(a)", ""},
        {"(at 1 (x) 2)", "(at '1' '2' (x))", ""},
        {"(a b\"c\"(d))", "(a 'b' 'c' (d))", ""},
        {"(a ; b)", "(a ';' 'b')", ""},
        {"()", "()", ""},
        {"(\"s\" x)", "( 's' 'x')", ""},
        {"((x) y)", "( 'y' (x))", ""},
        {R"((p "q\"r" "a\\b" "\n\r\t" "\q"))", "(p 'q\"r' 'a\\b' '\n\r\t' 'q')", ""},
        {"(p \"raw\nbreak\")", "(p 'raw\nbreak')", ""},
        {"(a\fb)", "(a\fb)", ""},
        {std::string("(a\0b c)", 7), std::string("(a\0b 'c')", 9), ""},
        {"(a) (b", "(a)", ""},       // what follows the root is never looked at
        {"(a) \"open", "(a)", ""},
        {"(a))", "(a)", ""},
        {"", "", "no root list"},
        {" \n ", "", "no root list"},
        {"atom (a)", "", "no root list"},
        {"\"s\" (a)", "", "no root list"},
        {")", "", "no root list"},
        {"(", "", "unexpected EOF in list"},
        {"(abc", "", "unexpected EOF in list"},
        {"(a (b c)", "", "unexpected EOF in list"},
        {"(a \"open", "", "unterminated string"},
        {"(a \"ends in backslash\\", "", "unterminated string"},
        {std::string(1001, '(') + std::string(1001, ')'), "", "nesting too deep"},
        {std::string(100000, '('), "", "nesting too deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const sexpr::ParseResult r = sexpr::parse(c.text);
        EXPECT_EQ(r.ok, c.error.empty());
        EXPECT_EQ(r.error, c.error);
        if (r.ok) {
            EXPECT_EQ(Show(r.root), c.tree);
        }
    }
    // The limit itself still parses.
    const sexpr::ParseResult deep = sexpr::parse(std::string(1000, '(') + std::string(1000, ')'));
    EXPECT_TRUE(deep.ok) << deep.error;
}

TEST(Sexpr, Lookups) {
    const sexpr::ParseResult r = sexpr::parse(
        "(n 1.5 \" 2\" 3abc x 1e50 1e-50 nan inf -inf 0x1p3 -0x10 +4 --5 \"\" hide"
        " (c 1) (c 2) (flag) (withArg yes) (withChild (z)))");
    ASSERT_TRUE(r.ok);
    const sexpr::Node& n = r.root;
    struct F {
        size_t i;
        float want;
    };
    const F floats[] = {{0, 1.5f}, {1, 2}, {2, 3},  {3, -1},  {4, -1},  {5, -1}, {6, -1}, {7, -1},
                        {8, -1},   {9, 8}, {10, -16}, {11, 4}, {12, -1}, {13, -1}, {99, -1}};
    for (const F& f : floats) {
        SCOPED_TRACE(n.arg(f.i));
        EXPECT_EQ(n.argf(f.i, -1), f.want);
    }
    EXPECT_EQ(n.arg(0), "1.5");
    EXPECT_EQ(n.arg(99), "");
    ASSERT_NE(n.child("c"), nullptr);
    EXPECT_EQ(n.child("c")->arg(0), "1");  // the first of several
    EXPECT_EQ(n.child("C"), nullptr);      // case-sensitive
    EXPECT_EQ(n.childrenNamed("c").size(), 2u);
    EXPECT_EQ(n.childrenNamed("c")[1]->arg(0), "2");
    EXPECT_TRUE(n.hasFlag("hide"));
    EXPECT_TRUE(n.hasFlag("flag"));
    EXPECT_FALSE(n.hasFlag("withArg"));
    EXPECT_FALSE(n.hasFlag("withChild"));
    EXPECT_FALSE(n.hasFlag("absent"));
}

// The tree keeps no copy of an atom or string: each points into the text the result keeps, quoted
// strings resolved in place.
TEST(Sexpr, TreeSharesTheText) {
    const sexpr::ParseResult r = sexpr::parse(R"((sym "a\"b" x (pts (xy 1 2))))");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string_view text = r.text();
    const auto inText = [&](std::string_view s) {
        return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
    };
    const sexpr::Node& xy = r.root.children[0].children[0];
    for (const std::string_view s : {r.root.name, r.root.args[0], r.root.args[1], xy.name, xy.args[1]}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(inText(s));
    }
    EXPECT_EQ(r.root.arg(0), "a\"b");
    EXPECT_EQ(xy.argf(1, 0), 2.0f);
}

// A tree may cost only so many bytes for its text: a text of nothing but empty lists is refused once
// its nodes pass that, while a text of the same size as KiCad writes it parses.
TEST(Sexpr, TreeBudget) {
    const size_t lists = 600000;
    std::string empty = "(r";
    for (size_t i = 0; i < lists; ++i) empty += "()";
    empty += ")";
    ASSERT_GT(lists * sizeof(sexpr::Node), sexpr::kTreeBudget.bytesFor(empty.size()));
    const sexpr::ParseResult refused = sexpr::parse(empty);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "tree too large");

    std::string wires = "(kicad_sch";
    while (wires.size() < empty.size())
        wires += "(wire (pts (xy 10.16 20.32) (xy 11.43 20.32)) (stroke (width 0) (type default))"
                 " (uuid 0b8c7f1e-1234-4e7d-9c1a-000000000001))\n";
    wires += ")";
    const sexpr::ParseResult kept = sexpr::parse(wires);
    EXPECT_TRUE(kept.ok) << kept.error;
}

TEST(Sexpr, ParseFile) {
    const ScratchDir scratch("sexpr_test");
    const std::filesystem::path& dir = scratch.path;
    std::filesystem::create_directories(dir / "x.kicad_sch");
    {
        std::ofstream(dir / "ok.txt", std::ios::binary) << "(kicad_sch (version 1))";
        std::ofstream(dir / "empty.txt", std::ios::binary);
    }
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {(dir / "ok.txt").string(), ""},
        {(dir / "empty.txt").string(), "no root list"},
        {(dir / "missing").string(), "cannot open file"},
        {(dir / "x.kicad_sch").string(), "cannot open file"},  // a directory
        {fifo, "cannot open file"},                            // must not block
        {"/dev/zero", "cannot open file"},                     // must not read forever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const sexpr::ParseResult r = sexpr::parse_file(c.path);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.ok, c.error.empty());
    }
    EXPECT_EQ(sexpr::parse_file((dir / "ok.txt").string()).root.child("version")->arg(0), "1");
}

}  // namespace
