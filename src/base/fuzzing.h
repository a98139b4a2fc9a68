// A fuzz target (fuzz/) cuts every search after a fixed number of steps and
// compiles only small models, so that a fuzzed model with a large state space
// does not hold up the fuzzer; the engine and its tests search to the end.
#pragma once

#include <cstdint>

namespace base {

/// True in a fuzz target, whose driver sets it before the first input;
/// false everywhere else.
extern bool fuzzing;

/// The states a reachability search explores in a fuzz target.
constexpr int32_t FUZZING_SEARCH_STATES = 2000;
/// The transitions a robust or liveness search follows in a fuzz target
/// (each may check a loop through the whole search stack), and the steps
/// of one such check of a loop.
constexpr int32_t FUZZING_STACK_STEPS = 100;
/// The difference constraints a zone is split on in a fuzz target, when a
/// bound is a variable with a wide range.
constexpr int32_t FUZZING_DIAGONAL_SPLITS = 1000;
/// The cells, edges and unrolled quantifier instances a model may expand
/// to in a fuzz target.
constexpr uint32_t FUZZING_MODEL_LIMIT = 10000;

/// Counts one step of a search in steps when fuzzing; true once the count
/// reaches limit.
inline bool fuzzingStepLimitReached(int32_t& steps, int32_t limit) { return fuzzing && ++steps == limit; }

} // namespace base
