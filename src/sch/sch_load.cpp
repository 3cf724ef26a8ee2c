// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool IsSchematicFile(const std::string&) { return false; }
bool LoadSchematicToTempPDF(const std::string&, std::string&) { return false; }
void CleanupSchematicTemp() {}
}  // namespace sch
