/*
 * Rewrites symbolic states so that states differing only in how the interchangeable elements of a
 * scalar set are numbered tend towards one common form. tryPut breaks a federation into single
 * zones and passes each through canonicalise to the sink. There mustSwap serves as the order of a
 * sort that runs on a permutation while the state stays untouched, and applyPermutation then
 * carries out the result through swapElements. sortBySelection and sortByExchange use the same
 * order but swap in the state as they go. The permutations are kept between calls and must be the
 * identity whenever a sort starts.
 */
#include "search/symmetry.h"

#include <utility>

#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

namespace {

/// -1 when a comes first, 1 when it must come after, 0 when equal.
int order(int32_t a, int32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

pipeline::Connectable* SymmetryFilter::newInstance(const FilterConfiguration*)
{
    return new SymmetryFilter;
}

void SymmetryFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SCALARSET_INFO) {
        scalarsets.clear();
        // A null value leaves no sets, and canonicalise then changes nothing.
        if (value != nullptr)
            for (const scalarset_t& set : static_cast<const ScalarInfo*>(value)->getScalarsets())
                scalarsets.push_back(set);
    } else if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

// Gives each set the identity permutation that canonicalise starts from. The entries index
// set.elements, so set.size has to agree with the number of elements.
void SymmetryFilter::prepare()
{
    permutations.clear();
    for (const scalarset_t& set : scalarsets) {
        std::vector<uint32_t> identity(set.size);
        for (uint32_t k = 0; k < set.size; ++k)
            identity[k] = k;
        permutations.push_back(std::move(identity));
    }
}

// Compares lexicographically: locations, then variables, then clocks, and the first difference
// decides. True means that b belongs strictly before a, so ties stay as they are. The lists of a
// and b are parallel, position i of one being the counterpart of position i of the other. Meta
// variables are not compared, though swapElements moves them.
bool SymmetryFilter::mustSwap(SymbolicState* state, const scalarset_t& set, const element_t& a,
                              const element_t& b) const
{
    // Locations, by their numbers within their processes.
    for (size_t i = 0; i < a.locations.size(); ++i) {
        const int r = order(state->getLocationOf(uint32_t(a.locations[i]))->getNumber(),
                            state->getLocationOf(uint32_t(b.locations[i]))->getNumber());
        if (r != 0)
            return r > 0;
    }

    // Variables, merged with the variables holding element numbers by variable index.
    const std::vector<Variable*>& own = a.variables;
    // Both lists must ascend by variable index, or the merge below misses variables that are in
    // both.
    const std::vector<Variable*>& data = set.data;
    size_t i = 0;
    size_t d = 0;
    while (i < own.size() || d < data.size()) {
        int r = 0;
        if (i < own.size() && d < data.size() && own[i]->getIndex() == data[d]->getIndex()) {
            // An element number of the element itself: compare under the transposition of a and b.
            int32_t other = b.variables[i]->getValue(state);
            // With a.id 3 and b.id 5, let each element's variable hold its own number. b's 5 is
            // read as 3 and equals a's 3, so the two tie; compared raw, 3 and 5 would differ
            // although swapping the elements changes nothing.
            if (other == b.id)
                other = a.id;
            else if (other == a.id)
                other = b.id;
            r = order(own[i]->getValue(state), other);
            ++i;
            ++d;
        } else if (d < data.size() && (i >= own.size() || data[d]->getIndex() < own[i]->getIndex())) {
            const int32_t value = data[d]->getValue(state);
            // The element whose number the variable holds comes first; any other value says
            // nothing about this pair.
            r = value == a.id ? -1 : (value == b.id ? 1 : 0);
            ++d;
        } else {
            r = order(own[i]->getValue(state), b.variables[i]->getValue(state));
            ++i;
        }
        if (r != 0)
            return r > 0;
    }

    // Clocks: a below b (and not always equal to it) keeps the order.
    if (!state->getZone().isEmpty()) {
        // Only the first zone is consulted, which is why tryPut reduces a federation to single
        // zones beforehand.
        const dbm::dbm_t& zone = state->getZone().front();
        for (size_t k = 0; k < a.clocks.size(); ++k) {
            const cindex_t x = cindex_t(a.clocks[k]);
            const cindex_t y = cindex_t(b.clocks[k]);
            const raw_t xy = zone(x, y);
            const raw_t yx = zone(y, x);
            const bool equal = xy == DBM_LE_ZERO && yx == DBM_LE_ZERO;
            if (equal)
                continue;
            // zone(x, y) is the upper bound of x - y, so at most zero means that x never exceeds
            // y. If x - y can reach 3 and y - x can reach 2, neither test holds and the next pair
            // of clocks decides.
            if (xy <= DBM_LE_ZERO)
                return false;
            if (yx <= DBM_LE_ZERO)
                return true;
        }
    }
    return false;
}

// Exchanges the roles of a and b throughout the state: stored element numbers, locations,
// variables, meta variables and clocks. Leaving one out would produce a different state instead of
// a symmetric one.
void SymmetryFilter::swapElements(SymbolicState* state, const scalarset_t& set, const element_t& a,
                                  const element_t& b) const
{
    // Renaming goes with the exchange further down. With ids 3 and 5, if a's variable holds 3 and
    // b's holds 4, renaming gives 5 and 4 and the exchange 4 and 5, so the element that referred
    // to itself still does.
    for (const std::vector<Variable*>* list : {&set.data, &set.metadata})
        for (Variable* v : *list) {
            const int32_t value = v->getValue(state);
            if (value == a.id)
                v->setValue(state, b.id);
            else if (value == b.id)
                v->setValue(state, a.id);
        }
    System* owner = state->getSystem();
    for (size_t i = 0; i < a.locations.size(); ++i) {
        const uint32_t p = uint32_t(a.locations[i]);
        const uint32_t q = uint32_t(b.locations[i]);
        // Both numbers are read before either location is set. Each process then takes the
        // location of that number from its own list, since p cannot be put into a location object
        // of q.
        const int32_t np = state->getLocationOf(p)->getNumber();
        const int32_t nq = state->getLocationOf(q)->getNumber();
        state->setLocation(p, owner->getProcess(p)->getLocation(size_t(nq)));
        state->setLocation(q, owner->getProcess(q)->getLocation(size_t(np)));
    }
    auto exchange = [state](const std::vector<Variable*>& first, const std::vector<Variable*>& second) {
        for (size_t i = 0; i < first.size(); ++i) {
            const int32_t x = first[i]->getValue(state);
            const int32_t y = second[i]->getValue(state);
            first[i]->setValue(state, y);
            second[i]->setValue(state, x);
        }
    };
    exchange(a.variables, b.variables);
    exchange(a.metaVariables, b.metaVariables);
    for (size_t i = 0; i < a.clocks.size(); ++i)
        state->getZone().swapClockPair(cindex_t(a.clocks[i]), cindex_t(b.clocks[i]));
}

// Brings element permutation[k] to place k for each k, by transpositions, and leaves the
// permutation as the identity for the next state. For [2, 0, 1] it swaps elements 2 and 0, giving
// [0, 2, 1], then 2 and 1, giving [0, 1, 2].
void SymmetryFilter::applyPermutation(SymbolicState* state, const scalarset_t& set,
                                      std::vector<uint32_t>& permutation) const
{
    const size_t n = permutation.size();
    for (size_t k = 0; k < n; ++k) {
        if (permutation[k] == k)
            continue;
        size_t j = k + 1;
        // The places before k are settled, so k is found behind it. What stood at place k moves to
        // permutation[k], and the entry that asked for k has to be redirected there.
        while (permutation[j] != k)
            ++j;
        swapElements(state, set, set.elements[permutation[k]], set.elements[k]);
        permutation[j] = permutation[k];
        permutation[k] = uint32_t(k);
    }
}

// Sorts the elements of each set in turn. Comparisons read the unchanged state through p, so an
// exchange costs two words here, and the state itself is swapped fewer times than the set has
// elements.
void SymmetryFilter::canonicalise(SymbolicState* state)
{
    if (permutations.size() != scalarsets.size())
        prepare();
    for (size_t s = 0; s < scalarsets.size(); ++s) {
        const scalarset_t& set = scalarsets[s];
        std::vector<uint32_t>& p = permutations[s];
        auto compareAt = [&](size_t m) {
            if (mustSwap(state, set, set.elements[p[m - 1]], set.elements[p[m]])) {
                std::swap(p[m - 1], p[m]);
                return true;
            }
            return false;
        };
        // Position m stands for the pair (m - 1, m). A forward pass carries the greatest element
        // to the upper end and a backward pass the least to the lower end, so the range shrinks
        // from both sides. Starting at 1 keeps m - 1 and the unsigned countdown of d from
        // wrapping.
        size_t lo = 1;
        size_t hi = p.size();
        while (lo < hi) {
            bool exchanged = false;
            for (size_t m = lo; m < hi; ++m)
                exchanged = compareAt(m) || exchanged;
            if (!exchanged)
                break;
            --hi;
            for (size_t d = hi - 1; d >= lo; --d)
                compareAt(d);
            ++lo;
        }
        applyPermutation(state, set, p);
    }
}

// Finds the least and the greatest element of the range in one scan and swaps each straight to its
// end, which keeps the number of state swaps low.
void SymmetryFilter::sortBySelection(SymbolicState* state)
{
    for (const scalarset_t& set : scalarsets) {
        const size_t n = set.elements.size();
        if (n <= 1)
            continue;
        size_t lo = 0;
        size_t hi = n - 1;
        while (lo < hi) {
            size_t least = lo;
            size_t greatest = lo;
            for (size_t m = lo + 1; m <= hi; ++m) {
                if (mustSwap(state, set, set.elements[least], set.elements[m]))
                    least = m;
                if (mustSwap(state, set, set.elements[m], set.elements[greatest]))
                    greatest = m;
            }
            if (least != lo) {
                swapElements(state, set, set.elements[least], set.elements[lo]);
                // The swap has just moved the element at lo to least. For the order 3, 1, 2 the
                // greatest is at 0 and the least at 1; after the swap, 1, 3, 2, the greatest must
                // be looked for at 1.
                if (greatest == lo)
                    greatest = least;
            }
            if (greatest != hi)
                swapElements(state, set, set.elements[greatest], set.elements[hi]);
            ++lo;
            --hi;
        }
    }
}

// Each pass moves the least remaining element down to place pass - 1 by swaps of neighbours, and a
// pass without a swap ends the sort.
void SymmetryFilter::sortByExchange(SymbolicState* state)
{
    for (const scalarset_t& set : scalarsets) {
        const size_t n = set.elements.size();
        for (size_t pass = 1; pass < n; ++pass) {
            bool exchanged = false;
            for (size_t m = n - 1; m >= pass; --m)
                if (mustSwap(state, set, set.elements[m - 1], set.elements[m])) {
                    swapElements(state, set, set.elements[m - 1], set.elements[m]);
                    exchanged = true;
                }
            if (!exchanged)
                break;
        }
    }
}

// Answers whether the sink accepted at least one of the zones. A state handed to the sink is no
// longer released here, even when the sink throws; before that, a failure releases it.
bool SymmetryFilter::tryPut(Successor* successor)
{
    SymbolicState* state = successor->state;
    bool accepted = false;
    try {
        dbm::fed_t& fed = state->getZone();
        if (fed.size() > 1) {
            // Each zone may need a permutation of its own.
            for (auto zone = ++fed.begin(); zone != fed.end(); ++zone) {
                // The copies are taken before the state is canonicalised, so each zone is sorted
                // from the original discrete part.
                SymbolicState* copy = state->cloneDiscrete();
                try {
                    copy->getZone().assignZone(*zone);
                    canonicalise(copy);
                } catch (...) {
                    SymbolicState::release(copy);
                    throw;
                }
                Successor record(copy, successor->edges);
                // The sink is called first in the expression, so every zone reaches it even after
                // one was accepted.
                accepted = sink->tryPut(&record) || accepted;
            }
            // Held as a copy because assignZone replaces the federation that the front zone
            // belongs to.
            const dbm::dbm_t first = fed.front();
            fed.assignZone(first);
        }
        canonicalise(state);
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    return sink->tryPut(successor) || accepted;
}
