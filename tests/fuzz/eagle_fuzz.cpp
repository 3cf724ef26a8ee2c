// Fuzz entry: any bytes as an Eagle schematic file.
#include <cstdio>

#include "fuzz_file.h"
#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzWriteTemp(data, size, ".sch");
    if (path.empty()) return 0;
    sch::SchDoc doc;
    sch::LoadEagleSch(path, doc);
    std::remove(path.c_str());
    return 0;
}
