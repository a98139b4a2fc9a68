// Random models over the model language for the property tests: small
// networks of two or three processes with clocks and clock arrays, bounded
// integers, booleans, arrays, records, constants, meta variables, user
// functions with value and reference parameters (clocks among them, also
// clock elements of variable indices), functions that write clocks on some
// paths, locals, loops and quantifiers, selects, plain, broadcast and urgent
// channels and channel arrays, committed and urgent locations, invariants,
// clock differences, non-zero clock assignments, channel and process
// priorities, templates with parameters, scalar sets with free process
// parameters, and progress measures; with queries over them (reachability,
// invariance, deadlock and suprema, then liveness and leads-to). Every model
// stays in the class the reference explorer decides: a difference compares
// two clocks bounded by an invariant of one process in every location, or
// one such clock with one that may grow for ever against a constant the
// bounded one keeps the difference clear of once the other passes the
// largest constant; clocks get integer values only, meta variables are only
// written before they are read in one transition, and models over scalar
// sets are symmetric in them. A few models give a clock the value of a
// clock, which the reader must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct RandomOptions {
    /// Progress measures of more than one component (which may move in
    /// opposite directions); one component otherwise.
    bool multiComponentProgress = true;
};

struct RandomQuery {
    std::string text;
    bool differences = false; // the query compares a clock difference
};

struct RandomModel {
    std::string text;
    std::vector<RandomQuery> queries;
    bool differences = false;            // a guard or invariant compares a clock difference
    bool nonZeroClockAssignment = false; // a clock may be given a value other than 0
    bool priorities = false;             // channel or process priorities
    bool scalarSets = false;
    bool progress = false;               // a progress measure
    bool clockCopy = false;              // a clock is given a clock's value, which the reader refuses
    bool clockArray = false;             // a clock array, whose elements may be written at variable indices
};

/// The model of a seed; the same seed gives the same model.
RandomModel randomModel(uint32_t seed, const RandomOptions& options = {});

} // namespace reference
