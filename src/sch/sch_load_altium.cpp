// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool LoadAltiumSch(const std::string&, SchDoc&) { return false; }
bool LoadAltiumSchFromMemory(const uint8_t*, uint64_t, const std::string&, SchDoc&) { return false; }
}  // namespace sch
