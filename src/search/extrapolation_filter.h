// The extrapolation filters, which widen every successor's zones beyond the
// largest constants its clocks are compared with so that the search is
// finite: with global bounds keeping diagonal constraints exact, and with
// per-location bounds (largest bounds, or separate lower and upper bounds).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dbm/bound.h"
#include "dbm/fed.h"
#include "model/extrapolation_info.h"
#include "pipeline/filter.h"
#include "search/active_clock_reduction_filter.h"
#include "search/local_bounds.h"
#include "search/successor.h"

class FilterConfiguration;

/// An extrapolation filter that changes a zone's constraints on a clock only
/// where the clock passes one of its bounds for the state. Where, for every
/// clock, the zones either all lie above a bound or all lie at or below it,
/// every smaller zone is treated alike, so the extrapolation of a smaller
/// zone lies in that of the larger one (its lower-bound rules, which free a
/// clock past its bound, are otherwise not monotone).
class ExtrapolationBounds {
public:
    virtual ~ExtrapolationBounds() = default;
    /// Fills lower and upper (one entry per clock of the system) with the
    /// bounds the filter extrapolates the state's zones by; MINUS_INFINITY
    /// marks a clock that it frees whatever its values.
    virtual void boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const = 0;
};

/// Global extrapolation: one maximal bound per clock for the whole system
/// and the diagonal constraints kept exact; then the inactive clocks are freed.
/// "verifier:KALDE_DRIFT" switches on the drift form of robust reachability.
class ExtrapolationFilter : public ActiveClockReductionFilter, public ExtrapolationBounds {
public:
    /// A filter without system or sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// The active clocks, then the bounds and diagonals of the whole system
    /// with the property's bounds.
    void prepare() override;
    bool tryPut(Successor* successor) override;
    /// The maximal bounds, MINUS_INFINITY for the clocks it frees as inactive.
    void boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const override;

    const std::vector<int32_t>& getMaxBounds() const { return maxBounds; }
    /// The diagonals of single values (those of a wide range are chosen per state).
    const std::vector<constraint_t>& getDiagonals() const { return diagonals; }
    /// The diagonals the extrapolation of the zones keeps, in constraint order:
    /// those of single values, and of each pair of clocks with a wide range
    /// of values, the values that cut the hull of the zones and the nearest
    /// value on each side of it. The zones stay on the same side of every
    /// other value of the range, so keeping these keeps them all.
    void diagonalsFor(const dbm::fed_t& zone, std::vector<constraint_t>& out) const;

private:
    bool drift = false;
    std::vector<constraint_t> diagonals;
    std::vector<DiagonalRanges> wide;       // pairs of clocks with a range of more than one value
    std::vector<constraint_t> chosen;       // scratch of tryPut
    std::vector<int32_t> maxBounds;  // per clock, plain integers
};

/// Local extrapolation: per state, each clock's largest bound over the
/// current locations. Fails in prepare on diagonal constraints.
class LocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>,
                                 public ModelVisitor,
                                 public ExtrapolationBounds {
public:
    /// A filter without system or sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Collects the (clock, bound) pairs of every location; throws
    /// RuntimeException "$Local_extrapolation_is_used_with_diagonal_constraints".
    void prepare() override;
    bool tryPut(Successor* successor) override;
    void visitLocation(Location* location) override;
    /// Each clock's largest bound over the state's locations.
    void boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const override;

    /// The pairs of the location of the given id (after prepare).
    const std::vector<std::pair<uint32_t, int32_t>>& getBounds(size_t locationId) const { return bounds[locationId]; }

private:
    bool drift = false;
    base::Pointer<System> system;
    ExtrapolationInfo expressionInfo;
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> bounds;  // by location id
    uint32_t clockCount = 1;
};

/// Local extrapolation with separate lower and upper bounds. With
/// "verifier:EXTRAPOLATE_LU" false both bounds become the larger one, except
/// for the "#tau" clock.
class LULocalExtrapolationFilter : public pipeline::AbstractFilter<Successor, Successor>, public ExtrapolationBounds {
public:
    using Bound = LocalBounds::Bound;

    /// A filter without system or sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// As LocalExtrapolationFilter::prepare, with triples.
    void prepare() override;
    bool tryPut(Successor* successor) override;
    void boundsFor(const SymbolicState& state, int32_t* lower, int32_t* upper) const override;

    const std::vector<Bound>& getBounds(size_t locationId) const { return bounds.of(locationId); }

private:
    /// Extrapolates the zone (dimension n > 1) by the bounds of the state's locations.
    void extrapolate(SymbolicState* state, dbm::fed_t& zone, uint32_t n);

    bool drift = false;
    base::Pointer<System> system;
    ExtrapolationInfo expressionInfo;
    LocalBounds bounds;
    uint32_t clockCount = 0;
    bool lowerUpper = true;
};
