// Fuzz entry: any bytes through the small JSON parser and its accessors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/minijson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = minijson::parse(std::string(reinterpret_cast<const char*>(data), size));
    const minijson::JValue& v = r.value;
    (void)v.at(0).get("a").asInt(0);
    (void)v.get("devices").asFloat(0.0f);
    (void)v.at(1).asString();
    return 0;
}
