// What the search stages need of the job of a check: its state-set query.
// The verifier's jobs and state-set queries implement these interfaces, so the
// search can use them without depending on the layers above it.
#pragma once

#include <cstdint>

#include "base/object.h"

class PublicState;

/// A state-set query: code run on every state that the query filter examines.
class StateSetQuery : public base::Object {
public:
    /// Runs the query on the state (its figures accumulate in static cells);
    /// CannotEvaluateExpression passes through.
    virtual int32_t evaluate(PublicState* state) = 0;
};

/// The search's view of the job sent with "verifier:JOB". A job class derives
/// from QueryJob as its first (and only non-interface) base, so the job's
/// address sent as the value is also the address of its QueryJob part.
class QueryJob : public base::Object {
public:
    /// The job's state-set query, or null when it has none.
    virtual StateSetQuery* getStateSetQuery() const = 0;
};
