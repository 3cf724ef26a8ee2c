// S-expression reader: one forward pass over the bytes with a bounded nesting depth and a bounded
// tree. Atoms stay where they are in the text; quoted strings are resolved in place (never longer
// than their quoted form); nodes and arguments are laid out in blocks, each list's own contiguous.
#include "containers/sexpr.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "file-io.h"
#include "kit/kit.h"
#include "sch.h"

namespace sexpr {

namespace {

// Contiguous runs of T in large blocks: a run never moves once placed, and nothing is copied when
// the storage grows.
template <class T>
class Blocks {
public:
    Items<T> place(const T* items, size_t n) {
        if (n == 0) return {};
        if (n > room_) {
            const size_t size = std::max(n, kBlockItems);
            blocks_.push_back(std::make_unique<T[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        T* at = next_;
        std::copy(items, items + n, at);
        next_ += n;
        room_ -= n;
        return {at, static_cast<uint32_t>(n)};
    }

private:
    static constexpr size_t kBlockItems = size_t{1} << 14;
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    size_t room_ = 0;
};

}  // namespace

struct Storage {
    std::string text;
    Blocks<Node> nodes;
    Blocks<std::string_view> args;
};

namespace {

struct Cursor {
    char* p;
    char* end;
    bool atEnd() const { return p >= end; }
    char peek() const { return atEnd() ? '\0' : *p; }
};

bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDelim(char c) { return IsWs(c) || c == '"' || c == '(' || c == ')'; }

void skipWs(Cursor& c) {
    while (!c.atEnd() && IsWs(*c.p)) ++c.p;
}

std::string_view readAtom(Cursor& c) {
    const char* start = c.p;
    while (!c.atEnd() && !IsDelim(*c.p)) ++c.p;
    return {start, static_cast<size_t>(c.p - start)};
}

// Entered at the opening quote; consumes the closing one. The resolved string is written over the
// quoted one, from just after the opening quote.
bool readString(Cursor& c, std::string_view& out) {
    ++c.p;
    char* const start = c.p;
    char* w = start;
    while (!c.atEnd()) {
        char ch = *c.p++;
        if (ch == '"') {
            out = {start, static_cast<size_t>(w - start)};
            return true;
        }
        if (ch == '\\') {
            if (c.atEnd()) return false;
            ch = *c.p++;
            if (ch == 'n') ch = '\n';
            else if (ch == 'r') ch = '\r';
            else if (ch == 't') ch = '\t';
        }
        *w++ = ch;
    }
    return false;
}

// A list still open: its head, and where its arguments and finished children begin on the
// shared pending stacks.
struct Open {
    std::string_view name;
    size_t firstArg, firstChild;
};

// Reads the list at the cursor (an opening parenthesis) without recursion: arguments and finished
// children wait on two stacks until their list closes, then move into the storage as one run each.
// Every node and argument is paid from budget as it is read.
bool parseNode(Cursor& c, Storage& storage, Node& root, std::string& error) {
    sch::Budget budget("tree", kTreeBudget, storage.text.size());
    std::vector<Open> open;
    std::vector<std::string_view> args;
    std::vector<Node> children;
    for (;;) {
        skipWs(c);
        if (c.atEnd()) {
            error = "unexpected EOF in list";
            return false;
        }
        const char ch = c.peek();
        bool paid = true;
        if (ch == '(') {
            if (open.size() >= static_cast<size_t>(kMaxDepth)) {
                error = "nesting too deep";
                return false;
            }
            ++c.p;
            skipWs(c);
            open.push_back({readAtom(c), args.size(), children.size()});
            paid = budget.take(sizeof(Node));
        } else if (ch == ')') {
            ++c.p;
            const Open list = open.back();
            open.pop_back();
            Node node;
            node.name = list.name;
            node.args = storage.args.place(args.data() + list.firstArg, args.size() - list.firstArg);
            node.children = storage.nodes.place(children.data() + list.firstChild, children.size() - list.firstChild);
            args.resize(list.firstArg);
            children.resize(list.firstChild);
            if (open.empty()) {
                root = node;
                return true;
            }
            children.push_back(node);
        } else if (ch == '"') {
            std::string_view s;
            if (!readString(c, s)) {
                error = "unterminated string";
                return false;
            }
            args.push_back(s);
            paid = budget.take(sizeof(std::string_view));
        } else {
            args.push_back(readAtom(c));
            paid = budget.take(sizeof(std::string_view));
        }
        if (!paid) {
            error = "tree too large";
            return false;
        }
    }
}

}  // namespace

std::string_view ParseResult::text() const { return storage ? std::string_view(storage->text) : std::string_view(); }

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

std::string Node::arg(size_t i) const { return i < args.size() ? std::string(args[i]) : std::string(); }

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
    for (const std::string_view a : args)
        if (a == flagName) return true;
    for (const Node& n : children)
        if (n.name == flagName && n.args.empty() && n.children.empty()) return true;
    return false;
}

ParseResult parse(std::string text) {
    ParseResult result;
    auto storage = std::make_shared<Storage>();
    storage->text = std::move(text);
    Cursor c{storage->text.data(), storage->text.data() + storage->text.size()};
    skipWs(c);
    if (c.peek() != '(' || c.atEnd()) {
        result.error = "no root list";
        return result;
    }
    result.ok = parseNode(c, *storage, result.root, result.error);
    // A failed parse leaves nothing to use: its partial tree goes now.
    if (result.ok) result.storage = std::move(storage);
    return result;
}

ParseResult parse_file(const std::string& path) {
    std::string text;
    if (ReadRegularFile(path.c_str(), text) != 0) {
        ParseResult result;
        result.error = "cannot open file";
        return result;
    }
    return parse(std::move(text));
}

}  // namespace sexpr
