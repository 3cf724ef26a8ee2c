// Fuzz entry of the request interpreter and its argument decoders. "!load:" is disarmed so that the
// input never names files to open.
#include "ddi.h"
#include "viewer.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ParseDDIDouble(text.c_str(), 1.0);
    HexToString(text);
    std::string q1, q2, q3;
    ParseCompoundDDI(text, q1, q2, q3);
    HexToImU32(text);

    for (size_t at = text.find("!load:"); at != std::string::npos; at = text.find("!load:", at)) text[at + 1] = 'L';
    std::string request(text.c_str());  // a request ends at its first zero byte
    ddi_process(request.data());
    running = true;
    headless_data.clear();
    return 0;
}
