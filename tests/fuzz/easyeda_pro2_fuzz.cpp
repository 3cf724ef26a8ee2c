// Fuzz entry: any bytes as an EasyEDA Pro 2 project stream through the reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sch::SchDoc doc;
    sch::LoadEasyEdaPro2Core(std::string(reinterpret_cast<const char*>(data), size), doc);
    return 0;
}
