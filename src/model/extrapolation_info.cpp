#include "model/extrapolation_info.h"

#include <algorithm>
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
    if (!std::includes(differences.begin(), differences.end(), other.differences.begin(), other.differences.end())) {
        differences.insert(other.differences.begin(), other.differences.end());
        changed = true;
    }
    return changed;
}

bool ExtrapolationInfo::equals(const ExtrapolationInfo& other) const
{
    return lower == other.lower && upper == other.upper && differences == other.differences;
}

void ExtrapolationInfo::visitLocation(Location* location)
{
    if (location->getInvariant()) location->getInvariant()->accept(*this);
}

void ExtrapolationInfo::visitEdge(Edge* edge)
{
    if (edge->getClockGuard()) edge->getClockGuard()->accept(*this);
    if (edge->getUpdate()) edge->getUpdate()->accept(*this);
}

void ExtrapolationInfo::visitClockExpr(ClockExpr* expr)
{
    for (const Constraint& c : expr->getConstraints()) {
        const int32_t m = std::min(c.low, c.high);
        const int32_t big = std::max(c.low, c.high);
        if (c.firstClocks.empty()) {
            for (uint32_t j : c.secondClocks) raiseLowerBound(j, -m);
        } else if (c.secondClocks.empty()) {
            for (uint32_t i : c.firstClocks) raiseUpperBound(i, big);
        } else {
            if (big >= 0) {
                for (uint32_t i : c.firstClocks) {
                    raiseLowerBound(i, big);
                    raiseUpperBound(i, big);
                }
                for (uint32_t i : c.firstClocks)
                    for (uint32_t j : c.secondClocks)
                        for (int64_t v = c.low; v <= c.high; ++v)
                            differences.insert(constraint_t{i, j, static_cast<raw_t>(2 * v + (c.strict ? 0 : 1))});
            }
            if (m <= 0) {
                for (uint32_t j : c.secondClocks) {
                    raiseLowerBound(j, -m);
                    raiseUpperBound(j, -m);
                }
                for (uint32_t i : c.firstClocks)
                    for (uint32_t j : c.secondClocks)
                        for (int64_t v = c.low; v <= c.high; ++v)
                            differences.insert(constraint_t{j, i, static_cast<raw_t>(-2 * v + (c.strict ? 1 : 0))});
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
