// Small JSON reader for the EasyEDA Pro readers: one byte string to a tree of values, with
// forgiving accessors that answer a shared null value or the caller's default on a miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace minijson {

struct JValue {
    enum Kind : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

    Kind kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;                       // bytes of a String, escapes decoded to UTF-8
    std::vector<JValue> items;              // elements of an Array, in document order
    std::map<std::string, JValue> members;  // members of an Object, by key; a repeated key keeps its last value

    bool isArray() const { return kind == Array; }
    bool isObject() const { return kind == Object; }
    // Number of items; 0 for anything but an array.
    size_t size() const { return items.size(); }
    // The element at index, or a shared null value.
    const JValue& at(size_t index) const;
    // The member with exactly that key, or a shared null value.
    const JValue& get(const char* key) const;
    std::string asString(const std::string& def = std::string()) const;
    // The number narrowed to float; the default for other kinds and for a non-finite or
    // out-of-float-range number.
    float asFloat(float def = 0.0f) const;
    // The number truncated toward zero and clamped to the int range; the default for other kinds
    // and for a non-finite number.
    int32_t asInt(int32_t def = 0) const;
    bool asBool(bool def = false) const;
};

struct ParseResult {
    JValue value;
    bool ok = false;
    std::string error;      // fixed error text; empty on success
    uint64_t errorPos = 0;  // byte offset where reading stopped (a skipped byte-order mark counts)
};

// Arrays and objects nested deeper than this fail with "nesting too deep".
constexpr int kMaxDepth = 512;

// Parses the first JSON value of text; whatever follows it is not looked at. Never throws for
// malformed input.
ParseResult parse(std::string_view text);

// The bytes of memory the value holds, itself included: what a reader pays for keeping it.
size_t heldBytes(const JValue& value);

}  // namespace minijson
