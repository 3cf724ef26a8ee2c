// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool LoadEasyEdaPro2Core(const std::string&, SchDoc&) { return false; }
}  // namespace sch
