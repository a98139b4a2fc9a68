// The hash of a symbolic state's discrete part (location ids, then the state
// variables), as the depth-first stacks of the liveness and robust searches
// key their entries.
#pragma once

#include <cstdint>

#include "base/hash.h"
#include "dbm/scratch.h"
#include "model/location.h"
#include "model/symbolic_state.h"

/// Jenkins word hash of the location ids (initial value 0), continued over
/// the state-variable values.
inline uint32_t discreteHash(const SymbolicState& state)
{
    const uint32_t n = state.getProcessCount();
    dbm::ScratchArray<uint32_t, 64> ids(n);
    for (uint32_t p = 0; p < n; ++p)
        ids[p] = static_cast<uint32_t>(state.getLocationOf(p)->getId());
    uint32_t h = base_hash_words(ids.get(), n, 0);
    const IntArray& values = state.getVariables();
    return base_hash_words(reinterpret_cast<const uint32_t*>(values.data()), size_t(values.size()), h);
}
