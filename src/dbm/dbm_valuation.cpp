// Concrete points of a zone, the delays of a real-valued point into, back
// within and out of a zone, and the constraint text of a zone.
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "base/bits.h"
#include "dbm/dbm.h"
#include "dbm/graph.h"
#include "dbm/scratch.h"

namespace dbm {

namespace {

// Picks points clock by clock, tries delays by shifting a point's reference, and prints a zone
// from its reduced graph. Entry (i, j) of the matrix bounds clock i minus clock j, and a clock's
// value is point[i] - point[0]. Entry and past delays therefore move only point[0], test the
// shifted point with holdsRealPoint and put point[0] back, so the caller's array changes during
// the call but not after it. The public pickValuation checks emptiness and dimension before
// chooseValuation, which merely asserts that the zone is not empty.
constexpr double INF = std::numeric_limits<double>::infinity();

std::string number(int32_t value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

inline const char* comparison(raw_t raw) { return dbm_raw_is_strict(raw) ? "<" : "<="; }

} // namespace

// Clocks whose flag is false keep the values the caller gave; the others are fixed in index order,
// each within what the clocks fixed so far leave open. Both arrays are written, even when the
// answer is false.
bool dbm_t::chooseValuation(double* point, bool* freeFlags) const
{
    assert(!isEmpty());
    cindex_t n = getDimension();
    const raw_t* d = getMatrix();
    point[0] = 0;
    for (cindex_t i = 1; i < n; ++i) {
        if (freeFlags[i]) point[i] = 0;
    }
    for (cindex_t i = 1; i < n; ++i) {
        if (!freeFlags[i]) continue;
        // Row 0 bounds the negated clock: an entry of -3 at (0, i) means that clock i is at least
        // 3.
        double low = -dbm_raw_bound(d[i]);
        bool lowStrict = dbm_raw_is_strict(d[i]);
        double up = dbm_raw_bound(d[i * n]);
        bool upStrict = dbm_raw_is_strict(d[i * n]);
        // Bounds through the clocks that already have values; at equal
        // values a strict bound wins.
        for (cindex_t j = 1; j < n; ++j) {
            if (freeFlags[j]) continue;
            // With clock j at 4 and a bound of 2 on i - j, clock i may be at most 6.
            raw_t toJ = d[i * n + j];
            if (dbm_raw_is_finite(toJ)) {
                double u = point[j] + dbm_raw_bound(toJ);
                if (u < up || (u == up && !upStrict)) {
                    up = u;
                    upStrict = dbm_raw_is_strict(toJ);
                }
            }
            raw_t fromJ = d[j * n + i];
            if (dbm_raw_is_finite(fromJ)) {
                double l = point[j] - dbm_raw_bound(fromJ);
                if (l > low || (l == low && !lowStrict)) {
                    low = l;
                    lowStrict = dbm_raw_is_strict(fromJ);
                }
            }
        }
        // Integers wherever the bounds allow one; the midpoint only between two strict bounds.
        if (low == std::floor(low) && !lowStrict) {
            point[i] = low;
        } else {
            // The smallest integer above low: 3 for a low of 2 or 2.5. If low is 2 and up is 3,
            // both strict, 3 is refused and the midpoint 2.5 is taken.
            double c = std::floor(low + 1);
            if (c < up || (c <= up && !upStrict)) point[i] = c;
            else if (!upStrict) point[i] = up;
            else point[i] = (low + up) * 0.5;
        }
        // From here on the clock counts as fixed, so that later clocks respect their differences
        // to it.
        freeFlags[i] = false;
    }
    // Values given by the caller may contradict the zone or each other, which shows only in this
    // test of the whole point.
    return holdsRealPoint(point, n);
}

// A null freeFlags frees all clocks. If no point fits the fixed values, the exception comes after
// point has been overwritten.
void dbm_t::pickValuation(double* point, cindex_t n, bool* freeFlags) const
{
    if (isEmpty()) throw std::out_of_range("No clock valuation for empty DBMs");
    if (n != getDimension()) throw std::out_of_range("Clock valuation");
    ScratchArray<bool, 64> all(n);
    if (freeFlags == nullptr) {
        for (cindex_t i = 0; i < n; ++i) all[i] = true;
        freeFlags = all.get();
    }
    if (!chooseValuation(point, freeFlags)) throw std::out_of_range("Clock valuation");
}

// The size of the vector is taken as the dimension, so it must include slot 0 for the reference.
std::vector<double>& dbm_t::pickValuation(std::vector<double>& point, bool* freeFlags) const
{
    pickValuation(point.data(), static_cast<cindex_t>(point.size()), freeFlags);
    return point;
}

bool dbm_t::entryDelay(double* point, cindex_t n, double* delay, double* bound, bool* strict) const
{
    // The exact limit and its strictness are reported only when both pointers are given.
    bool limits = bound != nullptr && strict != nullptr;
    if (isEmpty() || n != getDimension()) {
        *delay = INF;
        if (limits) {
            *bound = INF;
            *strict = true;
        }
        return false;
    }
    if (holdsRealPoint(point, n)) {
        *delay = 0;
        if (limits) {
            *bound = 0;
            *strict = false;
        }
        return true;
    }
    *delay = INF;
    if (n <= 1) return false;
    const raw_t* d = getMatrix();
    double p0 = point[0];
    for (cindex_t j = 1; j < n; ++j) {
        // Time until clock j reaches its lower bound.
        double t = (point[0] - point[j]) - dbm_raw_bound(d[j]);
        // A negative time means the bound is already passed; zero stays a candidate, since a
        // strict bound still needs a small step.
        if (t < 0) continue;
        bool s = dbm_raw_is_strict(d[j]);
        double e = s ? base_add_epsilon(t, 2e-06) : t;
        if (!(e < *delay)) continue;
        // Behind a strict bound two points are tried, one barely past it and then the delay to be
        // reported; both must lie in the zone for the candidate to count.
        double f = s ? base_add_epsilon(t, 2e-12) : t;
        point[0] = p0 - f;
        if (holdsRealPoint(point, n)) {
            double g = 2e-06;
            for (int attempt = 0; attempt < 7; ++attempt) {
                point[0] = p0 - e;
                if (holdsRealPoint(point, n)) {
                    *delay = e;
                    if (limits) {
                        *bound = t;
                        *strict = s;
                    }
                    break;
                }
                if (s) break;
                g *= 0.1;
                e = base_add_epsilon(e, g);
            }
        }
        point[0] = p0;
    }
    // False for the initial infinity, thus when no candidate entered the zone.
    return *delay <= std::numeric_limits<double>::max();
}

bool dbm_t::pastDelay(double* point, cindex_t n, double* delay, double limit) const
{
    if (isEmpty() || n != getDimension()) {
        *delay = INF;
        return false;
    }
    if (n == 1) {
        *delay = limit;
        return true;
    }
    const raw_t* d = getMatrix();
    *delay = 0;
    double p0 = point[0];
    for (cindex_t i = 1; i < n; ++i) {
        // How far clock i lies above its lower bound.
        double t = dbm_raw_bound(d[i]) - point[0] + point[i];
        if (t < 0) continue;
        if (dbm_raw_is_strict(d[i])) t = base_sub_epsilon(t, 2e-06);
        if (t > *delay) {
            // Raising the reference lowers all clocks together.
            point[0] = p0 + t;
            if (holdsRealPoint(point, n)) *delay = t;
            point[0] = p0;
        }
    }
    if (limit < *delay) *delay = limit;
    return *delay > 0;
}

// Only upper bounds can end a stay, so the point is not tested against lower bounds or
// differences. Without a finite upper bound the delay is infinite and the answer true. Use the
// outputs only on true: an earlier clock may have set them before a later one fails.
bool dbm_t::exitDelay(double* point, cindex_t n, double* delay, double* bound, bool* strict) const
{
    bool limits = bound != nullptr && strict != nullptr;
    *delay = INF;
    if (limits) {
        *bound = INF;
        *strict = true;
    }
    if (isEmpty() || n != getDimension()) return false;
    const raw_t* d = getMatrix();
    for (cindex_t i = 1; i < n; ++i) {
        raw_t up = d[i * n];
        if (!dbm_raw_is_finite(up)) continue;
        double b = dbm_raw_bound(up) - (point[i] - point[0]);
        if (b < 0) return false;
        bool s = dbm_raw_is_strict(up);
        double c = s ? base_sub_epsilon(b, 2e-06) : b;
        // Comparing the shortened delays lets a strict bound win over a non-strict one at the same
        // distance, in either order.
        if (c < *delay) {
            *delay = c;
            if (limits) {
                *bound = b;
                *strict = s;
            }
        }
    }
    return true;
}

std::string dbm_t::describe(const ClockNames& names) const
{
    if (isEmpty()) return "false";
    cindex_t n = getDimension();
    const raw_t* d = getMatrix();
    // One bit per matrix entry, rounded up: dimension 6 has 36 bits and takes 2 words.
    size_t words = (static_cast<size_t>(n) * n + 31) / 32;
    ScratchArray<uint32_t, 32> storage(words);
    uint32_t* bits = storage.get();
    size_t left = dbm_analyse_graph(d, n, bits);
    left = dbm_graph_drop_trivial_lower(d, n, bits, left);
    if (left == 0) return "true";

    auto isSet = [&](cindex_t i, cindex_t j) {
        size_t k = static_cast<size_t>(i) * n + j;
        return (bits[k >> 5] >> (k & 31)) & 1;
    };
    // Clears the twin bound of an equality so that it is not printed again.
    auto clearTwin = [&](cindex_t i, cindex_t j) {
        // The graph need not hold both halves of an equality; left must drop only for a bit really
        // cleared, or the loops would end early.
        if (!isSet(i, j)) return;
        size_t k = static_cast<size_t>(i) * n + j;
        bits[k >> 5] &= ~(1u << (k & 31));
        --left;
    };
    auto difference = [&](cindex_t i, cindex_t j) {
        return j == 0 ? names.getName(i) : names.getName(i) + "-" + names.getName(j);
    };

    std::string text = "(";
    bool first = true;
    for (cindex_t i = 0; i < n && left > 0; ++i) {
        for (cindex_t j = 0; j < n && left > 0; ++j) {
            if (!isSet(i, j)) continue;
            std::string item;
            raw_t dij = d[i * n + j];
            raw_t dji = d[j * n + i];
            // Two opposite bounds that sum to a non-strict zero, such as i - j <= 3 and j - i <=
            // -3, pin the difference to 3.
            bool equality = dbm_raw_is_finite(dji) && dbm_raw_sum(dij, dji) == DBM_LE_ZERO;
            if (i == 0) {
                if (equality) {
                    clearTwin(j, 0);
                    item = names.getName(j) + "==" + number(-dbm_raw_bound(dij));
                } else {
                    // Lower bounds are printed number first: an entry of -2 becomes 2<=x or 2<x.
                    item = number(-dbm_raw_bound(dij)) + comparison(dij) + names.getName(j);
                }
            } else if (equality) {
                clearTwin(j, i);
                // Column 0 is left out here so that a clock equal to zero prints as x==0, without
                // the reference's name.
                if (j != 0 && dij == DBM_LE_ZERO) item = names.getName(i) + "==" + names.getName(j);
                else item = difference(i, j) + "==" + number(dbm_raw_bound(dij));
            } else if (j != 0 && (dij == DBM_LT_ZERO || dij == DBM_LE_ZERO)) {
                item = names.getName(i) + comparison(dij) + names.getName(j);
            } else {
                item = difference(i, j) + comparison(dij) + number(dbm_raw_bound(dij));
            }
            if (!first) text += " && ";
            text += item;
            first = false;
            --left;
        }
    }
    return text + ")";
}

} // namespace dbm
