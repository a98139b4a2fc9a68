// The settings vocabulary of pipelines: the 30 "verifier:" property keys that
// setProperty takes, compared by identity (the address of the key constant,
// never its text), and the form in which state functions travel as values.
#pragma once

#include <cstdint>

class PublicState;

namespace pipeline {

/// One property key. Only the constants below are keys: receivers compare
/// addresses, so a key made elsewhere with the same text is not one of them.
struct PropertyKey {
    const char* text;  // "verifier:NAME", for diagnostics only
};

namespace key {
extern const PropertyKey SYSTEM;                    // System*
extern const PropertyKey EXPRESSION_INFO;           // ExtrapolationInfo*
extern const PropertyKey TRACESTORE;                // TraceStore*, or null
extern const PropertyKey STOP;                      // bool* holding true
extern const PropertyKey SILENT;                    // bool*
extern const PropertyKey REUSE;                     // bool*
extern const PropertyKey EXPRESSION;                // Expression*
extern const PropertyKey MINCOST;                   // int32_t*
extern const PropertyKey JOB;                       // AbstractJob*
extern const PropertyKey INFCOST;                   // StateFunction, or null
extern const PropertyKey SUPCOST;                   // StateFunction, or null
extern const PropertyKey PRUNING;                   // StateFunction, or null
extern const PropertyKey REMAINING;                 // reserved
extern const PropertyKey PRUNE_SATISFYING_STATES;   // reserved
extern const PropertyKey REDUCE;                    // bool*
extern const PropertyKey PASSEDSIZE;                // int32_t*
extern const PropertyKey RANDOMISE;                 // any pointer; non-null means true
extern const PropertyKey PRIORITYFUNCTION;          // StateFunction
extern const PropertyKey STATISTICS;                // StatisticsCollector*
extern const PropertyKey EDGESELECTOR;              // reserved
extern const PropertyKey EXTRAPOLATE_LU;            // bool*
extern const PropertyKey REUSE_KEYS;                // bool*
extern const PropertyKey SCALARSET_INFO;            // ScalarInfo*
extern const PropertyKey SPACEOPT;                  // base::Reduction*
extern const PropertyKey COLOR_STATE_SET;           // CSS*
extern const PropertyKey STATE_ORDER;               // int32_t*: 0 queue, 1 stack, 2 priority
extern const PropertyKey KALDE_DRIFT;               // bool*
extern const PropertyKey TARGET_ORDER;              // null
extern const PropertyKey SUP_FEEDBACK;              // supremum result table, or null
extern const PropertyKey TURN_ACTION;               // any pointer, stored only
}  // namespace key

/// Every key in table order (30 entries), for diagnostics and tests.
extern const PropertyKey* const ALL_KEYS[30];

/// A cost or priority of a state (smaller is better), the value of
/// "verifier:PRUNING", "verifier:INFCOST", "verifier:SUPCOST" and
/// "verifier:PRIORITYFUNCTION".
using StateFunction = int32_t (*)(PublicState* state);

/// The value under which a state function is sent (null stays null).
inline const void* functionValue(StateFunction function)
{
    return reinterpret_cast<const void*>(function);
}

/// The state function a value sent with functionValue stands for (null stays null).
inline StateFunction valueFunction(const void* value)
{
    return reinterpret_cast<StateFunction>(const_cast<void*>(value));
}

}  // namespace pipeline
