// Accounting of this test program's operator new: the live bytes, their peak, and a budget past which
// new throws std::bad_alloc. Hostile inputs are held to a memory bound through the peak without
// timing anything; under the address sanitizer, which reserves far more address space than any cap
// and aborts where new would throw, the budget stands in for running out of memory.
#pragma once

#include <atomic>
#include <cstddef>

namespace heap_accounting {
extern std::atomic<size_t> held;    // bytes handed out by operator new and not yet deleted
extern std::atomic<size_t> peak;    // the most held since the caller last set it
extern std::atomic<size_t> budget;  // held may not pass it (no limit by default)
}  // namespace heap_accounting
