// Helpers shared by the checkers for letting time run backwards: whether time
// may pass in a state, and the past of a federation under the clock rates of
// a state's locations.
#pragma once

#include "dbm/fed.h"
#include "model/symbolic_state.h"

/// Whether time may pass in the state: no committed or urgent location and no
/// enabled urgent synchronisation. CannotEvaluateExpression passes through.
bool timeCanPass(SymbolicState* state);

/// Replaces zone by its past, keeping the clocks still that the locations of
/// ratesOf stop (when its System has clock rates).
void takePast(dbm::fed_t& zone, SymbolicState* ratesOf);
