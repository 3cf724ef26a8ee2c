// Budgets: their size for an input, and the watcher that sees each one as its work ends.
#include "kit/kit.h"

namespace sch {

namespace {

BudgetWatcher g_budgetWatcher = nullptr;

}  // namespace

size_t BudgetRule::bytesFor(size_t inputBytes) const {
    // Compared before multiplying, so that no input size overflows.
    if (floor >= ceiling) return ceiling;
    if (perByte != 0 && inputBytes > (ceiling - floor) / perByte) return ceiling;
    return floor + perByte * inputBytes;
}

Budget::Budget(const char* name, const BudgetRule& rule, size_t inputBytes)
    : name(name), rule(rule), inputBytes(inputBytes), size(rule.bytesFor(inputBytes)), left(size) {}

Budget::~Budget() {
    if (g_budgetWatcher) g_budgetWatcher(*this);
}

void WatchBudgets(BudgetWatcher watcher) { g_budgetWatcher = watcher; }

}  // namespace sch
