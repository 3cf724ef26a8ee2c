// S-expression reader for KiCad files: nested lists whose first word is the list's name, read as
// bytes (no encoding is decoded), with the few look-ups the KiCad reader needs. The tree points into
// the text it was read from, which the parse result keeps: no atom is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace sexpr {

// A run of items stored elsewhere (in the parse result), read like a list.
template <class T>
struct Items {
    const T* first = nullptr;
    uint32_t count = 0;

    const T* begin() const { return first; }
    const T* end() const { return first + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const T& operator[](size_t i) const { return first[i]; }
};

// One parenthesised list. Arguments (atoms and quoted strings, quotes removed and escapes resolved)
// and nested lists are kept apart, so their interleaving is lost. A view into its ParseResult: valid
// as long as that lives.
struct Node {
    std::string_view name;  // the atom right after the opening parenthesis; empty when there is none
    Items<std::string_view> args;
    Items<Node> children;

    // First child of that name (case-sensitive), or null.
    const Node* child(const char* childName) const;
    // Every child of that name, in order.
    std::vector<const Node*> childrenNamed(const char* childName) const;
    // Argument i, or empty when there is none.
    std::string arg(size_t i) const;
    // Argument i as a number (locale-free; leading blanks skipped, trailing bytes ignored); def when
    // missing, not a number, out of the float range or not finite.
    float argf(size_t i, float def) const;
    // An argument equal to the word, or a child of that name with neither arguments nor children.
    bool hasFlag(const char* flagName) const;
};

// The text a tree was read from and the storage of its nodes and arguments.
struct Storage;

struct ParseResult {
    Node root;           // the first list of the text
    bool ok = false;     // the root list was read completely
    std::string error;   // empty on success
    std::shared_ptr<const Storage> storage;  // what root points into

    // The text the tree points into (quoted strings are resolved in place in it).
    std::string_view text() const;
};

// Lists nested deeper than this are refused ("nesting too deep"); real files nest about 15 deep.
constexpr int kMaxDepth = 1000;

// What a tree may cost, in bytes of nodes and arguments, for a text of that many bytes: 16 MiB and 6
// bytes per byte of text. Real files cost up to 3.5 times their size (a run of points 5 times); a
// text of mostly empty or one-word lists costs 10 to 24 times and is refused ("tree too large").
inline constexpr sch::BudgetRule kTreeBudget{size_t{16} << 20, 6};

// Parses the first list of the text; whatever follows it is not looked at.
ParseResult parse(std::string text);
// Reads a regular file whole and parses it; anything else is "cannot open file".
ParseResult parse_file(const std::string& path);

}  // namespace sexpr
