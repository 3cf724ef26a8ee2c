// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool EmitPDF(const SchDoc&, const std::string&) { return false; }
}  // namespace sch
