/*
 * Defines the one budget that spendSearchStep's callers share, and its exception's message.
 */
#include "verifier/search_budget.h"

SearchBudget searchBudget;

SearchBudgetExceeded::SearchBudgetExceeded() : std::runtime_error("The search did not end within its step budget") {}
