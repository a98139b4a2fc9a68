// A bound on the work of one check, for tests: the searches count their steps
// (explored states, followed transitions, steps of a loop test) against it, so
// that a search that would not end fails with an exception instead of hanging.
#pragma once

#include <cstdint>
#include <stdexcept>

/// The steps of the running check and the most it may take. A negative limit
/// (the default) sets no bound; ModelChecker::run starts each check at 0 spent.
struct SearchBudget {
    int64_t limit = -1;
    int64_t spent = 0;
};
extern SearchBudget searchBudget;

/// Thrown by spendSearchStep once a check has spent more steps than its limit.
class SearchBudgetExceeded : public std::runtime_error {
public:
    SearchBudgetExceeded();
};

/// Counts one step of the running check; throws SearchBudgetExceeded past the limit.
inline void spendSearchStep()
{
    if (++searchBudget.spent > searchBudget.limit && searchBudget.limit >= 0)
        throw SearchBudgetExceeded();
}
