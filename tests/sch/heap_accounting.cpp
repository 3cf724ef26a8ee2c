// The replaceable operator new and delete of the sch test program, counting what they hold (see
// heap_accounting.h). Every plain, array and nothrow form is replaced, as the address sanitizer gives
// each its own; the aligned forms stay the library's, a pair of their own.
#include "heap_accounting.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace heap_accounting {
std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};
std::atomic<size_t> budget{SIZE_MAX};
}  // namespace heap_accounting

namespace {
// Each block starts with its size, kept in a header that leaves the rest 16-byte aligned.
constexpr size_t kHeader = 16;
}  // namespace

void* operator new(size_t n) {
    using namespace heap_accounting;
    if (n > budget.load() || held.load() > budget.load() - n) throw std::bad_alloc();
    auto* p = static_cast<size_t*>(std::malloc(n + kHeader));
    if (!p) throw std::bad_alloc();
    *p = n;
    const size_t now = held += n;
    if (now > peak.load()) peak = now;
    return reinterpret_cast<char*>(p) + kHeader;
}

void operator delete(void* q) noexcept {
    if (!q) return;
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - kHeader);
    heap_accounting::held -= *p;
    std::free(p);
}

void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete[](void* q) noexcept { operator delete(q); }
void operator delete(void* q, size_t) noexcept { operator delete(q); }
void operator delete[](void* q, size_t) noexcept { operator delete(q); }
void operator delete(void* q, const std::nothrow_t&) noexcept { operator delete(q); }
void operator delete[](void* q, const std::nothrow_t&) noexcept { operator delete(q); }
