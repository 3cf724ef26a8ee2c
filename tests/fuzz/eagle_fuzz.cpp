// Fuzz entry: any bytes as an Eagle schematic file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("quillon_eagle_fuzz_" + std::to_string(getpid()) + ".sch")).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sch::SchDoc doc;
    sch::LoadEagleSch(path, doc);
    std::remove(path.c_str());
    return 0;
}
