// Fuzz entry: any bytes through JsonDoc, then a walk over the first levels of what it built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/jsondoc.h"

namespace {

void Walk(const sch::JVal& v, int depth) {
    if (depth > 4) return;
    (void)v.asString("d");
    (void)v.get("shape").isArray();
    for (size_t i = 0; i < v.size() && i < 8; ++i) Walk(v.at(i), depth + 1);
    (void)v.at(v.size()).isString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sch::JsonDoc doc;
    if (doc.parse(std::string(reinterpret_cast<const char*>(data), size))) Walk(doc.root(), 0);
    else (void)doc.error().size();
    return 0;
}
