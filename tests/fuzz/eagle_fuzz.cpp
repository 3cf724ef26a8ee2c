// Fuzz entry: any bytes as an Eagle schematic file.
#include "fuzz_file.h"
#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzThroughFile(data, size, ".sch", [](const std::string& path) {
        sch::SchDoc doc;
        sch::LoadEagleSch(path, doc);
    });
    return 0;
}
