/*
 * Holds the successors of a state until notifyAfter flushes them, either shuffled or from highest
 * to lowest cost. The buffer owns the buffered states, and each put hands one over. If the sink
 * throws, only the states not yet offered to it are released, which avoids a double release.
 */
#include "search/sorting_filter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "model/errors.h"

pipeline::Connectable* RandomSortingFilter::newInstance(const FilterConfiguration*)
{
    return new RandomSortingFilter;
}

void RandomSortingFilter::drop()
{
    for (Successor& s : buffer)
        SymbolicState::release(s.state);
    buffer.clear();
}

bool RandomSortingFilter::tryPut(Successor* successor)
{
    // The holder keeps the state until push_back has succeeded, so a failed allocation does not
    // leak it.
    StateHolder state(successor->state);
    buffer.push_back(*successor);
    state.take();  // the buffer's now
    return true;
}

bool RandomSortingFilter::notifyAfter(bool)
{
    // j below i (not up to i): every record leaves its place.
    const size_t n = buffer.size();
    // Starting at 1 keeps the modulus nonzero. For A, B, C, swapping 1 with 0 and then 2 with 0
    // gives C, A, B. A single record stays put.
    for (size_t i = 1; i < n; ++i)
        std::swap(buffer[i], buffer[size_t(lrand48()) % i]);
    size_t next = 0;
    try {
        for (; next < n; ++next)
            sink->tryPut(&buffer[next]);
    } catch (...) {
        // The record being put belongs downstream; the rest are still ours.
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(next + 1));
        drop();
        throw;
    }
    buffer.clear();
    return true;
}

pipeline::Connectable* CostSortingFilter::newInstance(const FilterConfiguration*)
{
    return new CostSortingFilter;
}

void CostSortingFilter::drop()
{
    for (State& s : buffer)
        SymbolicState::release(s.successor.state);
    buffer.clear();
}

void CostSortingFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::PRUNING)
        cost = pipeline::valueFunction(value);
}

bool CostSortingFilter::tryPut(Successor* successor)
{
    StateHolder state(successor->state);
    if (cost == nullptr)
        throw Bug("Cost sorting without a cost function");
    // Drawn once per record rather than during comparison, because std::sort needs consistent
    // answers.
    const int32_t tieBreaker = int32_t(lrand48());
    buffer.push_back({cost(state.get()), tieBreaker, *successor});
    state.take();  // the buffer's now
    return true;
}

bool CostSortingFilter::notifyAfter(bool answer)
{
    std::sort(buffer.begin(), buffer.end(), [](const State& a, const State& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.tieBreaker < b.tieBreaker;
    });
    size_t remaining = buffer.size();
    try {
        while (remaining > 0) {
            // Decremented before the put, so on an exception the resize cuts off the record being
            // put and those already sent. Costs 5, 2, 9 are sent as 9, 5, 2; if the put of 5
            // throws, only 2 is released.
            --remaining;
            sink->tryPut(&buffer[remaining].successor);
        }
    } catch (...) {
        buffer.resize(remaining);
        drop();
        throw;
    }
    buffer.clear();
    return answer;
}
