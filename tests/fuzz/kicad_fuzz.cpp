// Fuzz entry: any bytes as a KiCad schematic file.
#include "fuzz_file.h"
#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzThroughFile(data, size, ".kicad_sch", [](const std::string& path) {
        sch::SchDoc doc;
        sch::LoadKicadSch(path, doc);
    });
    return 0;
}
