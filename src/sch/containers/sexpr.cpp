// S-expression reader: one forward pass over the bytes with a bounded nesting depth.
#include "containers/sexpr.h"

#include <charconv>
#include <cmath>

#include "sch.h"

namespace sexpr {

namespace {

struct Cursor {
    const char* p;
    const char* end;
    bool atEnd() const { return p >= end; }
    char peek() const { return atEnd() ? '\0' : *p; }
};

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDelim(char c) { return IsWs(c) || c == '"' || c == '(' || c == ')'; }

void skipWs(Cursor& c) {
    while (!c.atEnd() && IsWs(*c.p)) ++c.p;
}

void readAtom(Cursor& c, std::string& out) {
    const char* start = c.p;
    while (!c.atEnd() && !IsDelim(*c.p)) ++c.p;
    out.assign(start, c.p);
}

// Entered at the opening quote; consumes the closing one.
bool readString(Cursor& c, std::string& out) {
    out.clear();
    ++c.p;
    while (!c.atEnd()) {
        char ch = *c.p++;
        if (ch == '"') return true;
        if (ch == '\\') {
            if (c.atEnd()) return false;
            ch = *c.p++;
            if (ch == 'n') ch = '\n';
            else if (ch == 'r') ch = '\r';
            else if (ch == 't') ch = '\t';
        }
        out.push_back(ch);
    }
    return false;
}

// Entered at an opening parenthesis.
bool parseNode(Cursor& c, Node& node, std::string& error, int depth) {
    if (depth > kMaxDepth) {
        error = "nesting too deep";
        return false;
    }
    ++c.p;
    skipWs(c);
    readAtom(c, node.name);
    std::string s;
    for (;;) {
        skipWs(c);
        if (c.atEnd()) {
            error = "unexpected EOF in list";
            return false;
        }
        const char ch = c.peek();
        if (ch == ')') {
            ++c.p;
            return true;
        }
        if (ch == '(') {
            Node child;
            const bool ok = parseNode(c, child, error, depth + 1);
            if (ok) node.children.push_back(std::move(child));
            if (!ok) return false;
        } else if (ch == '"') {
            if (!readString(c, s)) {
                error = "unterminated string";
                return false;
            }
            node.args.push_back(std::move(s));
        } else {
            readAtom(c, s);
            node.args.push_back(std::move(s));
        }
    }
}

}  // namespace

const Node* Node::child(const char* childName) const {
    for (const Node& n : children)
        if (n.name == childName) return &n;
    return nullptr;
}

std::vector<const Node*> Node::childrenNamed(const char* childName) const {
    std::vector<const Node*> out;
    for (const Node& n : children)
        if (n.name == childName) out.push_back(&n);
    return out;
}

std::string Node::arg(size_t i) const { return i < args.size() ? args[i] : std::string(); }

float Node::argf(size_t i, float def) const {
    if (i >= args.size()) return def;
    const char* p = args[i].data();
    const char* end = p + args[i].size();
    while (p < end && (IsWs(*p) || *p == '\f' || *p == '\v')) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        if (p < end && (*p == '+' || *p == '-')) return def;
    }
    float v = 0;
    std::from_chars_result r{};
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        r = std::from_chars(p + 2, end, v, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument) {  // "0x" alone reads as the 0 before it
            v = 0;
            r.ec = std::errc();
        }
    } else {
        r = std::from_chars(p, end, v);
    }
    if (r.ec != std::errc() || !std::isfinite(v)) return def;
    return negative ? -v : v;
}

bool Node::hasFlag(const char* flagName) const {
    for (const std::string& a : args)
        if (a == flagName) return true;
    for (const Node& n : children)
        if (n.name == flagName && n.args.empty() && n.children.empty()) return true;
    return false;
}

ParseResult parse(const std::string& text) {
    ParseResult result;
    Cursor c{text.data(), text.data() + text.size()};
    skipWs(c);
    if (c.peek() != '(' || c.atEnd()) {
        result.error = "no root list";
        return result;
    }
    result.ok = parseNode(c, result.root, result.error, 1);
    return result;
}

ParseResult parse_file(const std::string& path) {
    std::string text;
    if (!sch::ReadRegularFile(path, text)) {
        ParseResult result;
        result.error = "cannot open file";
        return result;
    }
    return parse(text);
}

}  // namespace sexpr
