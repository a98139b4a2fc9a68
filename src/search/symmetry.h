// SymmetryFilter: rewrites every state into the canonical representative of
// its symmetry class, ordering the elements of each scalar set by the state's
// own contents and permuting the state accordingly, so that equivalent states
// meet in the passed/waiting store.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "compiler/scalar_info.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;
class SymbolicState;
class System;

/// A filter from successors to successors over the scalar sets of the model.
/// Putting a successor hands its state over, as the sink takes it.
class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    using element_t = ScalarInfo::element_t;
    using scalarset_t = ScalarInfo::scalarset_t;

    /// A filter without scalar sets or system (the factory of "symmetry-filter").
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:SCALARSET_INFO" copies the scalar sets of a ScalarInfo;
    /// "verifier:SYSTEM" takes a counted reference to the System.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Makes every permutation the identity.
    void prepare() override;
    /// Canonicalises each zone of the state as a state of its own and
    /// forwards them (the later zones as new copies, the first with the
    /// received successor); true when the sink accepted any.
    bool tryPut(Successor* successor) override;

    /// Puts the elements of every scalar set of a single-zone state into
    /// canonical order (cocktail sort of the permutation, then transpositions).
    void canonicalise(SymbolicState* state);
    /// The same order by selection sort, exchanging elements in the state itself.
    void sortBySelection(SymbolicState* state);
    /// The same order by bubble sort, exchanging elements in the state itself.
    void sortByExchange(SymbolicState* state);

    /// Whether element a must come after element b in the state (the
    /// comparison of canonical order: first difference in locations,
    /// variables, then clocks).
    bool mustSwap(SymbolicState* state, const scalarset_t& set, const element_t& a, const element_t& b) const;
    /// Exchanges elements a and b in the state.
    void swapElements(SymbolicState* state, const scalarset_t& set, const element_t& a, const element_t& b) const;

    const std::vector<scalarset_t>& getScalarsets() const { return scalarsets; }

private:
    /// Applies permutation P of a scalar set by transpositions; P ends as the identity.
    void applyPermutation(SymbolicState* state, const scalarset_t& set, std::vector<uint32_t>& permutation) const;

    std::vector<scalarset_t> scalarsets;
    std::vector<std::vector<uint32_t>> permutations;
    base::Pointer<System> system;
};
