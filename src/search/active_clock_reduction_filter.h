// ActiveClockReductionFilter: frees, in every successor's zones, the clocks
// that no current location will compare again before resetting them. The base
// of the global extrapolation filter; not registered on its own.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "model/expression.h"
#include "model/extrapolation_info.h"
#include "pipeline/filter.h"
#include "search/successor.h"

/// Needs "verifier:SYSTEM" before prepare; "verifier:EXPRESSION_INFO" adds the
/// property's bounds, whose clocks count as active everywhere.
class ActiveClockReductionFilter : public pipeline::AbstractFilter<Successor, Successor>, public ModelVisitor {
public:
    /// "verifier:SYSTEM" replaces the system; "verifier:EXPRESSION_INFO"
    /// copies the given ExtrapolationInfo; other keys are ignored.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Computes the active clocks of every location.
    void prepare() override;
    /// Frees the inactive clocks of the successor's zones and answers the sink's answer.
    bool tryPut(Successor* successor) override;
    /// Marks the clocks bounded in the location (with the property's bounds)
    /// and both clocks of every diagonal constraint as active there.
    void visitLocation(Location* location) override;

    /// Whether clock is active in the location of the given id (after prepare).
    bool isActive(size_t locationId, uint32_t clock) const;
    /// Per location: its name, ":", then a tab and the name of each active clock, a line end.
    void print(std::ostream& out) const;

protected:
    /// Frees the clocks that no current location of the state keeps active.
    void reduce(SymbolicState* state) const;
    /// Sets in flags (words bit words, cleared by the caller) the clocks a
    /// current location of the state keeps active, the reference clock and
    /// "#tau" among them.
    void activeClocks(const SymbolicState& state, uint32_t* flags) const;
    uint32_t activeWords() const { return words; }

    ExtrapolationInfo expressionInfo;
    base::Pointer<System> system;
    uint32_t clockCount = 0;

private:
    uint32_t words = 0;               // bit words per location
    std::vector<uint32_t> active;     // words bits per location, by location id
};
