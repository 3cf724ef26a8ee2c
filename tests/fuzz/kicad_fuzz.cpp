// Fuzz entry for the KiCad reader, which takes a path: the input goes through a private temporary
// file that lives for the whole run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sch.h"

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        char name[] = "/tmp/kicad_fuzz_XXXXXX.kicad_sch";
        const int fd = mkstemps(name, 10);
        if (fd < 0) std::abort();
        close(fd);
        path = name;
    }
    ~Scratch() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    FILE* f = std::fopen(scratch.path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    sch::SchDoc doc;
    sch::LoadKicadSch(scratch.path, doc);
    return 0;
}
