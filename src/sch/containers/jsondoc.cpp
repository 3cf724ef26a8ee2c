// JsonDoc and JVal on RapidJSON. RapidJSON's accessors assert on the wrong kind, so every handle
// operation checks the kind and the bounds itself first.
#include "containers/jsondoc.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>

#include <cstring>

namespace sch {

namespace {

// Iterative parsing keeps a deeply nested text off the call stack; no encoding validation, so
// malformed UTF-8 inside strings stays as raw bytes.
constexpr unsigned kParseFlags =
    rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag | rapidjson::kParseIterativeFlag;

}  // namespace

JVal JVal::get(const char* key) const {
    if (!val_ || !key || !val_->IsObject()) return JVal();
    const size_t len = std::strlen(key);
    for (auto it = val_->MemberBegin(); it != val_->MemberEnd(); ++it) {
        const rapidjson::Value& name = it->name;
        if (name.IsString() && name.GetStringLength() == len && std::memcmp(name.GetString(), key, len) == 0)
            return JVal(&it->value);
    }
    return JVal();
}

JVal JVal::at(size_t index) const {
    if (!val_ || !val_->IsArray()) return JVal();
    // Compare in size_t before narrowing to RapidJSON's 32-bit index.
    if (index >= static_cast<size_t>(val_->Size())) return JVal();
    return JVal(&(*val_)[static_cast<rapidjson::SizeType>(index)]);
}

size_t JVal::size() const { return val_ && val_->IsArray() ? val_->Size() : 0; }

bool JVal::isArray() const { return val_ && val_->IsArray(); }

bool JVal::isObject() const { return val_ && val_->IsObject(); }

bool JVal::isString() const { return val_ && val_->IsString(); }

std::string JVal::asString(const std::string& def) const {
    if (!val_ || !val_->IsString()) return def;
    return std::string(val_->GetString());  // stops at an escaped zero character
}

JsonDoc::JsonDoc() = default;

JsonDoc::~JsonDoc() = default;

bool JsonDoc::parse(const std::string& text) {
    doc_.reset();
    size_t skip = 0;
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        skip = 3;
    const size_t length = text.size() - skip;

    auto doc = std::make_unique<rapidjson::Document>();
    rapidjson::MemoryStream stream(text.data() + skip, length);
    doc->ParseStream<kParseFlags, rapidjson::UTF8<>>(stream);

    if (doc->HasParseError()) {
        const char* msg = rapidjson::GetParseError_En(doc->GetParseError());
        error_ = msg && *msg ? msg : "parse error";
        errorPos_ = doc->GetErrorOffset();
        return false;
    }
    // RapidJSON takes a zero byte for the end of the text, so content after one would pass unseen.
    if (stream.Tell() != length) {
        error_ = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
        errorPos_ = stream.Tell();
        return false;
    }
    doc_ = std::move(doc);
    return true;
}

JVal JsonDoc::root() const { return doc_ ? JVal(doc_.get()) : JVal(); }

}  // namespace sch
