// Fuzz entry for the S-expression reader: any bytes parse or fail without crashing, and the
// look-ups never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "containers/sexpr.h"

namespace {

void Walk(const sexpr::Node& n, int depth) {
    (void)n.argf(0, 0);
    (void)n.argf(n.args.size(), 0);
    (void)n.arg(1);
    (void)n.hasFlag("hide");
    (void)n.child("at");
    for (const sexpr::Node& c : n.children)
        if (depth < sexpr::kMaxDepth) Walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sexpr::ParseResult r = sexpr::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (r.ok) Walk(r.root, 1);
    return 0;
}
