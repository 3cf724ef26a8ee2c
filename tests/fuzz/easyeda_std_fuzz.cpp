// Fuzz entry: any bytes through the EasyEDA standard reader. Inputs that are not JSON are also
// tried as the single shape string of a sheet, so the shape-string readers get exercised directly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sch::SchDoc doc;
    if (sch::LoadEasyEdaStd(text, doc)) return 0;
    std::string quoted = "{\"shape\":[\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        quoted += c;
    }
    quoted += "\"]}";
    sch::SchDoc fromShape;
    (void)sch::LoadEasyEdaStd(quoted, fromShape);
    return 0;
}
