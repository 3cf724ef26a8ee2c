// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool LoadEasyEdaProArchive(const std::string&, SchDoc&) { return false; }
}  // namespace sch
