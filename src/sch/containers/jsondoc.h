// JSON document owner and null-safe read-only value handles over RapidJSON, for the EasyEDA
// standard reader.
#pragma once

#include <rapidjson/fwd.h>

#include <cstddef>
#include <memory>
#include <string>

namespace sch {

// Handle to one value inside a JsonDoc; null when there is no value. Owns nothing and stays valid
// while the JsonDoc it came from lives and is not parsed again. Every operation on a null handle or
// on a value of the wrong kind yields a null handle, false, 0 or the default.
class JVal {
public:
    JVal() = default;
    explicit JVal(const rapidjson::Value* value) : val_(value) {}

    // First member whose key equals key byte for byte; null for a non-object or a null key.
    JVal get(const char* key) const;
    // Element index of an array; null past the end.
    JVal at(size_t index) const;
    // Element count of an array; 0 for everything else, objects included.
    size_t size() const;
    bool isArray() const;
    bool isObject() const;
    bool isString() const;
    // The bytes of a string value up to its first zero byte, else a copy of def.
    std::string asString(const std::string& def = std::string()) const;

private:
    const rapidjson::Value* val_ = nullptr;
};

// Owns the document of the last successful parse.
class JsonDoc {
public:
    JsonDoc();
    ~JsonDoc();
    JsonDoc(const JsonDoc&) = delete;
    JsonDoc& operator=(const JsonDoc&) = delete;

    // Parses the whole text (a leading UTF-8 byte-order mark is skipped; comments and trailing
    // commas are accepted; invalid UTF-8 inside strings stays as raw bytes). False on any error or
    // trailing content, with no document held; error() and errorPos() then describe it, the
    // position counted after a skipped byte-order mark.
    bool parse(const std::string& text);
    const std::string& error() const { return error_; }
    size_t errorPos() const { return errorPos_; }
    // Null handle when no document is held.
    JVal root() const;

private:
    std::unique_ptr<rapidjson::Document> doc_;
    std::string error_;
    size_t errorPos_ = 0;
};

}  // namespace sch
