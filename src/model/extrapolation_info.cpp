#include "model/extrapolation_info.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <ostream>

#include "dbm/print.h"
#include "model/clock_expression.h"
#include "model/edge.h"
#include "model/location.h"

namespace {

bool raise(std::map<uint32_t, int32_t>& bounds, uint32_t clock, int32_t b)
{
    auto it = bounds.find(clock);
    if (it == bounds.end()) {
        if (ExtrapolationInfo::MINUS_INFINITY >= b) return false;
        bounds.emplace(clock, b);
        return true;
    }
    if (it->second >= b) return false;
    it->second = b;
    return true;
}

// Whether every value of the ranges of part lies in a range of whole (whose
// ranges are disjoint and not adjacent).
bool includes(const std::map<int32_t, int32_t>& whole, const std::map<int32_t, int32_t>& part)
{
    for (const auto& [low, high] : part) {
        auto it = whole.upper_bound(low);
        if (it == whole.begin() || std::prev(it)->second < high) return false;
    }
    return true;
}

int32_t boundOf(const std::map<uint32_t, int32_t>& bounds, uint32_t clock)
{
    auto it = bounds.find(clock);
    return it == bounds.end() ? ExtrapolationInfo::MINUS_INFINITY : it->second;
}

} // namespace

ExtrapolationInfo::ExtrapolationInfo()
{
    lower.emplace(0u, 0);
    upper.emplace(0u, 0);
}

bool ExtrapolationInfo::raiseLowerBound(uint32_t clock, int32_t b) { return raise(lower, clock, b); }

bool ExtrapolationInfo::raiseUpperBound(uint32_t clock, int32_t b) { return raise(upper, clock, b); }

int32_t ExtrapolationInfo::getLowerBound(uint32_t clock) const { return boundOf(lower, clock); }

int32_t ExtrapolationInfo::getUpperBound(uint32_t clock) const { return boundOf(upper, clock); }

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other) { return merge(other, std::set<uint32_t>()); }

bool ExtrapolationInfo::merge(const ExtrapolationInfo& other, const std::set<uint32_t>& skip)
{
    bool changed = false;
    for (const auto& [clock, bound] : other.lower)
        if (!skip.count(clock)) changed |= raiseLowerBound(clock, bound);
    for (const auto& [clock, bound] : other.upper)
        if (!skip.count(clock)) changed |= raiseUpperBound(clock, bound);
    for (const auto& [key, ranges] : other.diagonals) {
        auto mine = diagonals.find(key);
        if (mine != diagonals.end() && includes(mine->second.values, ranges.values)) continue;
        for (const auto& [low, high] : ranges.values) addDifferenceConstraints(ranges.i, ranges.j, ranges.strict, low, high);
        changed = true;
    }
    return changed;
}

bool ExtrapolationInfo::equals(const ExtrapolationInfo& other) const
{
    if (lower != other.lower || upper != other.upper || diagonals.size() != other.diagonals.size()) return false;
    for (const auto& [key, ranges] : diagonals) {
        auto theirs = other.diagonals.find(key);
        if (theirs == other.diagonals.end() || theirs->second.values != ranges.values) return false;
    }
    return true;
}

void ExtrapolationInfo::addDifferenceConstraints(uint32_t i, uint32_t j, bool strict, int32_t low, int32_t high)
{
    if (low > high) return;
    DiagonalRanges& entry = diagonals.try_emplace({i, j, strict}, DiagonalRanges{i, j, strict, {}}).first->second;
    std::map<int32_t, int32_t>& values = entry.values;
    int64_t from = low, to = high;
    // Ranges that overlap or touch [from, to] join it.
    auto it = values.upper_bound(low);
    if (it != values.begin() && int64_t(std::prev(it)->second) + 1 >= from) --it;
    while (it != values.end() && int64_t(it->first) <= to + 1) {
        from = std::min<int64_t>(from, it->first);
        to = std::max<int64_t>(to, it->second);
        it = values.erase(it);
    }
    values.emplace(static_cast<int32_t>(from), static_cast<int32_t>(to));
}

std::set<constraint_t> ExtrapolationInfo::getDifferenceConstraints() const
{
    std::set<constraint_t> all;
    for (const auto& [key, ranges] : diagonals)
        for (const auto& [low, high] : ranges.values)
            for (int64_t v = low; v <= high; ++v) all.insert(constraint_t{ranges.i, ranges.j, ranges.rawOf(v)});
    return all;
}

void ExtrapolationInfo::visitLocation(Location* location)
{
    if (location->getInvariant()) location->getInvariant()->accept(*this);
}

void ExtrapolationInfo::visitEdge(Edge* edge)
{
    if (edge->getClockGuard()) {
        // Where the edge's transition may outrank another, that other is
        // enabled only where this guard fails: each of its constants bounds
        // the clocks from the other side too.
        bothWays = edge->mayOutrank();
        edge->getClockGuard()->accept(*this);
        bothWays = false;
    }
    if (edge->getUpdate()) edge->getUpdate()->accept(*this);
}

void ExtrapolationInfo::visitClockExpr(ClockExpr* expr)
{
    for (const Constraint& c : expr->getConstraints()) {
        const int32_t m = std::min(c.low, c.high);
        const int32_t big = std::max(c.low, c.high);
        if (c.firstClocks.empty()) {
            for (uint32_t j : c.secondClocks) {
                raiseLowerBound(j, -m);
                if (bothWays) raiseUpperBound(j, -m);
            }
        } else if (c.secondClocks.empty()) {
            for (uint32_t i : c.firstClocks) {
                raiseUpperBound(i, big);
                if (bothWays) raiseLowerBound(i, big);
            }
        } else {
            // Every value of the bound's range is a diagonal, kept as the
            // range: x_i - x_j < v when some value is at least 0, its
            // negation x_j - x_i <= -v when some value is at most 0.
            if (big >= 0) {
                for (uint32_t i : c.firstClocks) {
                    raiseLowerBound(i, big);
                    raiseUpperBound(i, big);
                }
                for (uint32_t i : c.firstClocks)
                    for (uint32_t j : c.secondClocks) addDifferenceConstraints(i, j, c.strict, c.low, c.high);
            }
            if (m <= 0) {
                for (uint32_t j : c.secondClocks) {
                    raiseLowerBound(j, -m);
                    raiseUpperBound(j, -m);
                }
                if (c.low <= c.high) {
                    const int32_t low = c.high == INT32_MIN ? INT32_MAX : -c.high;
                    const int32_t high = c.low == INT32_MIN ? INT32_MAX : -c.low;
                    for (uint32_t i : c.firstClocks)
                        for (uint32_t j : c.secondClocks) addDifferenceConstraints(j, i, !c.strict, low, high);
                }
            }
        }
    }
}

void ExtrapolationInfo::visitClockSupExpr(ClockSupExpr* expr)
{
    for (uint32_t c : expr->getClocks()) {
        lower.emplace(c, PLUS_INFINITY);
        upper.emplace(c, PLUS_INFINITY);
    }
}

std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info)
{
    out << "Maximum lower bounds: ";
    for (const auto& [clock, bound] : info.getLowerBounds()) out << '(' << clock << ',' << bound << ") ";
    out << "\nMaximum upper bounds: ";
    for (const auto& [clock, bound] : info.getUpperBounds()) out << '(' << clock << ',' << bound << ") ";
    out << "\nDifference constraints: ";
    for (const constraint_t& c : info.getDifferenceConstraints()) {
        printConstraint(out, c);
        out << ' ';
    }
    out << '\n';
    return out;
}
