// EasyEDA Pro sheet reader, and the text folding and trace switch the EasyEDA readers share.
#include <cstdlib>

#include "sch.h"

namespace sch {

bool LoadEasyEdaProCore(const std::string&, const std::map<std::string, std::string>&,
                        const std::map<std::string, std::string>&, SchDoc&) {
    return false;
}

std::string FlattenText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool lastSpace = false;
    for (char ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t') {
            if (!lastSpace) out += ' ';
            lastSpace = true;
        } else {
            out += ch;
            lastSpace = ch == ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool TraceEnabled() {
    // Looked up once: a later change of the environment is not seen.
    static const bool enabled = std::getenv("KVD_SCH_TRACE") != nullptr;
    return enabled;
}

}  // namespace sch
