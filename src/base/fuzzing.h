// Builds for fuzzing (VELTAR_FUZZING, fuzz/) cut every search after a fixed
// number of steps, so that a fuzzed model with a large state space does not
// hold up the fuzzer; other builds search to the end.
#pragma once

#include <cstdint>

namespace base {

/// The states a reachability search explores in a fuzzing build.
constexpr int32_t FUZZING_SEARCH_STATES = 2000;
/// The transitions a robust or liveness search follows in a fuzzing build
/// (each may check a loop through the whole search stack), and the steps
/// of one such check of a loop.
constexpr int32_t FUZZING_STACK_STEPS = 100;
/// The difference constraints a zone is split on in a fuzzing build, when a
/// bound is a variable with a wide range.
constexpr int32_t FUZZING_DIAGONAL_SPLITS = 1000;

} // namespace base
