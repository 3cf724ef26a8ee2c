// Stand-in until the reader lands.
#include "sch.h"

namespace sch {
bool LoadEasyEdaProCore(const std::string&, const std::map<std::string, std::string>&, const std::map<std::string, std::string>&, SchDoc&) { return false; }
std::string FlattenText(const std::string& text) { return text; }
bool TraceEnabled() { return false; }
}  // namespace sch
