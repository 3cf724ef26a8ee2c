// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool LoadEasyEdaStd(const std::string&, SchDoc&) { return false; }
}  // namespace sch
