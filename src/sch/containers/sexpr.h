// S-expression reader for KiCad files: nested lists whose first word is the list's name, read as
// bytes (no encoding is decoded), with the few look-ups the KiCad reader needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sexpr {

// One parenthesised list. Arguments (atoms and quoted strings, quotes removed and escapes resolved)
// and nested lists are kept apart, so their interleaving is lost. Owns its children; moved, never copied.
struct Node {
    std::string name;  // the atom right after the opening parenthesis; empty when there is none
    std::vector<std::string> args;
    std::vector<Node> children;

    Node() = default;
    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // First child of that name (case-sensitive), or null.
    const Node* child(const char* childName) const;
    // Every child of that name, in order; the pointers live as long as this node stays unchanged.
    std::vector<const Node*> childrenNamed(const char* childName) const;
    // Argument i, or empty when there is none.
    std::string arg(size_t i) const;
    // Argument i as a number (locale-free; leading blanks skipped, trailing bytes ignored); def when
    // missing, not a number, out of the float range or not finite.
    float argf(size_t i, float def) const;
    // An argument equal to the word, or a child of that name with neither arguments nor children.
    bool hasFlag(const char* flagName) const;
};

struct ParseResult {
    Node root;           // the first list of the text
    bool ok = false;     // the root list was read completely
    std::string error;   // empty on success
};

// Lists nested deeper than this are refused ("nesting too deep"); real files nest about 15 deep.
constexpr int kMaxDepth = 1000;

// Parses the first list of the text; whatever follows it is not looked at.
ParseResult parse(const std::string& text);
// Reads a regular file whole and parses it; anything else is "cannot open file".
ParseResult parse_file(const std::string& path);

}  // namespace sexpr
