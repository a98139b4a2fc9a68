/*
 * Passes successors on by direct call, so a refusal or exception reaches the caller at once.
 */
#include "verifier/search_stages.h"

bool FanOut::tryPut(Successor* successor)
{
    for (pipeline::Sink<Successor>* s : sinks)
        if (!s->tryPut(successor))
            return false;
    // Also the answer when no sink is set.
    return true;
}

bool StackedStateFilter::tryPut(Successor* successor)
{
    try {
        return sink->tryPut(successor->state);
    } catch (...) {
        forget(stack, successor->state);
        throw;
    }
}
