/*
 * Pushes and pops pending transitions at the back of a deque, interning each edge array first
 * because the putter lends its own only for the call.
 */
#include "search/waiting_stack.h"

#include "model/edge_array.h"

bool WaitingStack::tryPut(Successor* successor)
{
    if (!successor->hasEdges())
        return true;
    records.emplace_back(successor->state, ConstEdgeArray::intern(successor->edges).get());
    return true;
}

bool WaitingStack::tryGet(Successor* out)
{
    if (records.empty())
        return false;
    Successor& top = records.back();
    out->state = top.state;
    out->edges = top.edges;
    out->blocking = top.blocking;
    records.pop_back();
    return true;
}
