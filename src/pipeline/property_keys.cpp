/*
 * Defines the key objects whose addresses identify settings, and a table of those addresses.
 * Because receivers compare pointers, each key must have exactly one definition in the program.
 * The header has to be included here: its extern declarations give these const objects external
 * linkage, which namespace-scope constants otherwise lack.
 */
#include "pipeline/property_keys.h"

namespace pipeline {
namespace key {
// Each key holds just a pointer to a literal, so it is initialised at compile time and can be used
// from static initialisers elsewhere.
const PropertyKey SYSTEM{"verifier:SYSTEM"};
const PropertyKey EXPRESSION_INFO{"verifier:EXPRESSION_INFO"};
const PropertyKey TRACESTORE{"verifier:TRACESTORE"};
const PropertyKey STOP{"verifier:STOP"};
const PropertyKey SILENT{"verifier:SILENT"};
const PropertyKey REUSE{"verifier:REUSE"};
const PropertyKey EXPRESSION{"verifier:EXPRESSION"};
const PropertyKey MINCOST{"verifier:MINCOST"};
const PropertyKey JOB{"verifier:JOB"};
const PropertyKey INFCOST{"verifier:INFCOST"};
const PropertyKey SUPCOST{"verifier:SUPCOST"};
const PropertyKey PRUNING{"verifier:PRUNING"};
const PropertyKey REMAINING{"verifier:REMAINING"};
const PropertyKey PRUNE_SATISFYING_STATES{"verifier:PRUNE_SATISFYING_STATES"};
const PropertyKey REDUCE{"verifier:REDUCE"};
const PropertyKey PASSEDSIZE{"verifier:PASSEDSIZE"};
const PropertyKey RANDOMISE{"verifier:RANDOMISE"};
const PropertyKey PRIORITYFUNCTION{"verifier:PRIORITYFUNCTION"};
const PropertyKey STATISTICS{"verifier:STATISTICS"};
const PropertyKey EDGESELECTOR{"verifier:EDGESELECTOR"};
const PropertyKey EXTRAPOLATE_LU{"verifier:EXTRAPOLATE_LU"};
const PropertyKey REUSE_KEYS{"verifier:REUSE_KEYS"};
const PropertyKey SCALARSET_INFO{"verifier:SCALARSET_INFO"};
const PropertyKey SPACEOPT{"verifier:SPACEOPT"};
const PropertyKey COLOR_STATE_SET{"verifier:COLOR_STATE_SET"};
const PropertyKey STATE_ORDER{"verifier:STATE_ORDER"};
const PropertyKey KALDE_DRIFT{"verifier:KALDE_DRIFT"};
const PropertyKey TARGET_ORDER{"verifier:TARGET_ORDER"};
const PropertyKey SUP_FEEDBACK{"verifier:SUP_FEEDBACK"};
const PropertyKey TURN_ACTION{"verifier:TURN_ACTION"};
}  // namespace key

// Entries follow the definition order above, so STOP, the fourth key, is at index 3. The bound is
// explicit: an extra entry fails to compile, but a forgotten one leaves a null pointer at the end.
// A new key therefore needs a definition, an entry here, and a larger bound both here and in the
// header.
const PropertyKey* const ALL_KEYS[30] = {
    &key::SYSTEM,         &key::EXPRESSION_INFO, &key::TRACESTORE,       &key::STOP,
    &key::SILENT,         &key::REUSE,           &key::EXPRESSION,       &key::MINCOST,
    &key::JOB,            &key::INFCOST,         &key::SUPCOST,          &key::PRUNING,
    &key::REMAINING,      &key::PRUNE_SATISFYING_STATES,                 &key::REDUCE,
    &key::PASSEDSIZE,     &key::RANDOMISE,       &key::PRIORITYFUNCTION, &key::STATISTICS,
    &key::EDGESELECTOR,   &key::EXTRAPOLATE_LU,  &key::REUSE_KEYS,       &key::SCALARSET_INFO,
    &key::SPACEOPT,       &key::COLOR_STATE_SET, &key::STATE_ORDER,      &key::KALDE_DRIFT,
    &key::TARGET_ORDER,   &key::SUP_FEEDBACK,    &key::TURN_ACTION,
};

}  // namespace pipeline
