// Fuzz entry: bytes as an EasyEDA Pro sheet that is also the text of symbol "s" (device "d"); bytes
// that start like a zip archive also go through the archive reader.
#include "fuzz_file.h"
#include "sch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sch::SchDoc doc;
    sch::LoadEasyEdaProCore(text, {{"s", text}}, {{"d", "s"}}, doc);
    if (text.rfind("PK", 0) != 0) return 0;
    FuzzThroughFile(data, size, ".epro", [](const std::string& path) {
        sch::SchDoc archived;
        sch::LoadEasyEdaProArchive(path, archived);
    });
    return 0;
}
