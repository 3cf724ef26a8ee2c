// Fuzz entry: any bytes as an Altium schematic document, compound file or ASCII.
#include <cstddef>
#include <cstdint>

#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sch::SchDoc doc;
    sch::LoadAltiumSchFromMemory(data, size, "fuzz.SchDoc", doc);
    return 0;
}
