// Small JSON reader: a recursive descent over a bounds-checked cursor, depth-limited so that a
// crafted file cannot exhaust the stack.
#include "containers/minijson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace minijson {

namespace {

// Read position over the bytes [cur, end). peek answers '\0' at the end, so a switch on it falls
// through to the error case. depth counts the containers open right now and is checked only by
// nested.
struct Cursor {
    const char* cur;
    const char* end;
    int depth = 0;

    char peek() const { return cur < end ? *cur : '\0'; }
    bool atEnd() const { return cur >= end; }
    size_t left() const { return cur < end ? static_cast<size_t>(end - cur) : 0; }
};

// Stores a fixed message and returns false, so every failure site reads as one return statement.
bool fail(std::string& err, const char* text) {
    err = text;
    return false;
}

// Only the four JSON whitespace bytes are skipped; comments or form feeds stop the reader.
void skipWs(Cursor& c) {
    while (!c.atEnd() && (*c.cur == ' ' || *c.cur == '\t' || *c.cur == '\n' || *c.cur == '\r')) ++c.cur;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Decimal order of magnitude of a number whose conversion ran out of range, to tell overflow
// (infinity, as strtod gives) from underflow (zero).
bool overflows(const char* s, const char* e) {
    // Magnitude is the decimal exponent just past the leading significant digit. For "1.5e400" the
    // leading 1 sets it to 1 and the exponent adds 400, giving 401 > 0, so overflow. For
    // "0.001e-400" the two zeros after the point take it to -2 and the exponent gives -402, so
    // underflow.
    if (s < e && *s == '-') ++s;
    long long magnitude = 0;
    bool seenNonZero = false, afterPoint = false;
    for (; s < e && *s != 'e' && *s != 'E'; ++s) {
        if (*s == '.') {
            afterPoint = true;
        } else if (!seenNonZero) {
            if (*s != '0') {
                seenNonZero = true;
                if (!afterPoint) magnitude = 1;
            } else if (afterPoint) {
                --magnitude;
            }
        } else if (!afterPoint) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    if (s < e) {
        ++s;
        bool negative = false;
        if (s < e && (*s == '+' || *s == '-')) negative = *s++ == '-';
        for (; s < e && isDigit(*s); ++s)
            if (exponent < 1000000) exponent = exponent * 10 + (*s - '0');
        if (negative) exponent = -exponent;
    }
    // Only reached after an out-of-range conversion, so the value is either huge or tiny and the
    // sign of the sum is enough to tell which.
    return magnitude + exponent > 0;
}

// Scans the loose run of number bytes and converts its longest valid prefix; never fails.
void parseNumber(Cursor& c, JValue& out) {
    const char* start = c.cur;
    // The scan is looser than JSON: signs and exponent letters may appear anywhere in the run. The
    // cursor moves past the whole run while from_chars keeps only its longest valid prefix, so
    // "1-2" reads as 1 and the "-2" is consumed.
    if (c.peek() == '-') ++c.cur;
    while (!c.atEnd()) {
        char ch = *c.cur;
        if (!(isDigit(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-')) break;
        ++c.cur;
    }
    double v = 0;
    auto [ptr, ec] = std::from_chars(start, c.cur, v);
    if (ec == std::errc::result_out_of_range) {
        // ptr ends the prefix from_chars matched, so trailing bytes of the loose run don't distort
        // the magnitude.
        double mag = overflows(start, ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        // The sign is taken from the first byte because mag carries none.
        v = *start == '-' ? -mag : mag;
    } else if (ec != std::errc()) {
        // A run with no valid prefix, such as a lone "-", becomes 0 rather than an error.
        v = 0;
    }
    out.kind = JValue::Number;
    out.number = v;
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Four hex digits give at most 0xFFFF, so the three-byte form is the longest needed. For example
// 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool parseString(Cursor& c, std::string& out, std::string& err) {
    if (c.peek() != '"') return fail(err, "expected string");
    ++c.cur;
    out.clear();
    for (;;) {
        if (c.atEnd()) return fail(err, "unterminated string");
        char ch = *c.cur++;
        if (ch == '"') return true;
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (c.atEnd()) return fail(err, "bad escape");
        char esc = *c.cur++;
        switch (esc) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Checking that four bytes remain first keeps the hex loop from reading past end.
                if (c.left() < 4) return fail(err, "bad \\u");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    int h = hexValue(*c.cur++);
                    if (h < 0) return fail(err, "bad hex");
                    code = code << 4 | static_cast<unsigned>(h);
                }
                appendUtf8(out, code);
                break;
            }
            default: out += esc; break;  // quote, solidus, backslash and any other letter give themselves
        }
    }
}

// Declared ahead because arrays and objects call back into parseValue for their elements.
bool parseValue(Cursor& c, JValue& out, std::string& err);

// Wraps a nested container so the depth is counted once per level.
template <typename F>
bool nested(Cursor& c, std::string& err, F&& body) {
    // The check comes before the increment, so kMaxDepth levels of containers are allowed and the
    // next opening bracket fails.
    if (c.depth >= kMaxDepth) return fail(err, "nesting too deep");
    ++c.depth;
    bool ok = body();
    --c.depth;
    return ok;
}

enum class Next { More, Done, Fail };

// After an element of an array or object: steps over a comma or the closing byte.
Next afterElement(Cursor& c, char close) {
    skipWs(c);
    if (c.atEnd()) return Next::Fail;
    if (*c.cur == ',') {
        ++c.cur;
        return Next::More;
    }
    if (*c.cur == close) {
        ++c.cur;
        return Next::Done;
    }
    return Next::Fail;
}

bool parseArray(Cursor& c, JValue& out, std::string& err) {
    ++c.cur;
    out.kind = JValue::Array;
    skipWs(c);
    if (c.peek() == ']') {
        ++c.cur;
        return true;
    }
    for (;;) {
        JValue item;
        if (!parseValue(c, item, err)) return false;
        out.items.push_back(std::move(item));
        const Next next = afterElement(c, ']');
        if (next == Next::Done) return true;
        if (next == Next::Fail) return fail(err, "expected , or ]");
        skipWs(c);
    }
}

bool parseObject(Cursor& c, JValue& out, std::string& err) {
    ++c.cur;
    out.kind = JValue::Object;
    skipWs(c);
    if (c.peek() == '}') {
        ++c.cur;
        return true;
    }
    for (;;) {
        skipWs(c);
        std::string key;
        if (!parseString(c, key, err)) return false;
        skipWs(c);
        if (c.peek() != ':' || c.atEnd()) return fail(err, "expected :");
        ++c.cur;
        skipWs(c);
        JValue member;
        if (!parseValue(c, member, err)) return false;
        // insert_or_assign makes a repeated key replace the earlier value instead of keeping the
        // first.
        out.members.insert_or_assign(std::move(key), std::move(member));
        const Next next = afterElement(c, '}');
        if (next == Next::Done) return true;
        if (next == Next::Fail) return fail(err, "expected , or }");
    }
}

// Exactly len bytes are compared, so "trueX" accepts "true". The "X" is left to the caller, which
// fails on it inside a container and ignores it at top level.
bool literal(Cursor& c, const char* word, size_t len, std::string& err) {
    if (c.left() < len || std::string_view(c.cur, len) != std::string_view(word, len))
        return fail(err, "bad literal");
    c.cur += len;
    return true;
}

bool parseValue(Cursor& c, JValue& out, std::string& err) {
    skipWs(c);
    // The end of input and a real zero byte both become '\0', which takes the default branch.
    char ch = c.atEnd() ? '\0' : *c.cur;
    switch (ch) {
        case '"':
            out.kind = JValue::String;
            return parseString(c, out.text, err);
        case '[':
            return nested(c, err, [&] { return parseArray(c, out, err); });
        case '{':
            return nested(c, err, [&] { return parseObject(c, out, err); });
        case 't':
        case 'f':
            if (!literal(c, ch == 't' ? "true" : "false", ch == 't' ? 4 : 5, err)) return false;
            out.kind = JValue::Bool;
            out.boolean = ch == 't';
            return true;
        case 'n':
            if (!literal(c, "null", 4, err)) return false;
            out.kind = JValue::Null;
            return true;
        default:
            if (ch == '-' || isDigit(ch)) {
                parseNumber(c, out);
                return true;
            }
            return fail(err, "unexpected character");
    }
}

}  // namespace

const JValue& JValue::at(size_t index) const {
    // A function-local static returned by reference lets chained look-ups such as get("a").at(3)
    // run on a miss without a dangling reference.
    static const JValue nullv;
    return index < items.size() ? items[index] : nullv;
}

const JValue& JValue::get(const char* key) const {
    static const JValue nullv;
    if (!key) return nullv;
    auto it = members.find(key);
    return it != members.end() ? it->second : nullv;
}

std::string JValue::asString(const std::string& def) const { return kind == String ? text : def; }

float JValue::asFloat(float def) const {
    // A finite double beyond float's range, such as 1e39, gets the default rather than becoming
    // infinity.
    if (kind != Number || !std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max())
        return def;
    return static_cast<float>(number);
}

int32_t JValue::asInt(int32_t def) const {
    if (kind != Number || !std::isfinite(number)) return def;
    // Truncation goes toward zero, so -3.7 gives -3; 3e10 is clamped to the int32 maximum before
    // the cast, which keeps the cast in range.
    double t = std::trunc(number);
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

bool JValue::asBool(bool def) const { return kind == Bool ? boolean : def; }

ParseResult parse(std::string_view text) {
    ParseResult r;
    Cursor c{text.data(), text.data() + text.size()};
    // A UTF-8 byte-order mark is stepped over, but the cursor still counts from text.data(), so
    // errorPos includes it.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        c.cur += 3;
    if (parseValue(c, r.value, r.error)) {
        r.ok = true;
        r.error.clear();
    } else {
        // This is where the cursor stopped, which can be past the offending byte, for example just
        // after a bad hex digit.
        r.errorPos = static_cast<uint64_t>(c.cur - text.data());
    }
    return r;
}

size_t heldBytes(const JValue& value) {
    // Bytes beyond the string's own record: none while the text fits in it.
    const auto textBytes = [](const std::string& s) {
        // A string within the capacity of an empty string is taken to hold its bytes inline, so it
        // costs nothing extra; a larger one costs its capacity plus the terminator.
        return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
    };
    // A map node: its links and colour beside the key and value.
    constexpr size_t kMapNodeBytes = 32 + sizeof(std::pair<const std::string, JValue>);
    size_t bytes = sizeof(JValue) + textBytes(value.text);
    // Only unused vector slots are added here; each used slot is counted by the element's own
    // heldBytes, which includes sizeof(JValue).
    bytes += (value.items.capacity() - value.items.size()) * sizeof(JValue);
    for (const JValue& item : value.items) bytes += heldBytes(item);
    for (const auto& [key, member] : value.members)
        bytes += kMapNodeBytes - sizeof(JValue) + textBytes(key) + heldBytes(member);
    return bytes;
}

}  // namespace minijson
