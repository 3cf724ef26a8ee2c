// Fuzz entry: bytes as an EasyEDA Pro sheet that is also the text of symbol "s" (device "d"); bytes
// that start like a zip archive also go through the archive reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sch::SchDoc doc;
    sch::LoadEasyEdaProCore(text, {{"s", text}}, {{"d", "s"}}, doc);
    if (text.rfind("PK", 0) == 0) {
        static const std::string path =
            (std::filesystem::temp_directory_path() / ("quillon_epro_fuzz_" + std::to_string(getpid()) + ".epro"))
                .string();
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
            sch::SchDoc archived;
            sch::LoadEasyEdaProArchive(path, archived);
            std::remove(path.c_str());
        }
    }
    return 0;
}
