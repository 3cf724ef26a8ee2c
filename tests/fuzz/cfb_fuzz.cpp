// Fuzz entry: any bytes as a compound file, then every stream the Altium reader asks for.
#include <cstddef>
#include <cstdint>

#include "containers/cfb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sch::CFBReader reader;
    if (!reader.parse(data, size)) return 0;
    for (const char* path : {"FileHeader", "Additional", "Storage", "Storage/Data", ""})
        if (reader.hasStream(path)) reader.getStream(path);
    return 0;
}
