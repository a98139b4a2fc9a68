// Test helpers for federations: building a federation with a given zone order,
// reading its zones back, random federations, and an exact membership oracle
// over a grid of points whose clock values are multiples of 1/q.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "dbm/zone_oracle.h"

namespace fed_oracle {

using zone_oracle::Matrix;
using GridPoint = std::vector<int32_t>;  // clock values times q; entry 0 (the reference) is 0

/// The zone of the closed matrix m.
inline dbm::dbm_t zoneOf(const Matrix& m, cindex_t n)
{
    dbm::dbm_t z(n);
    z.assignMatrix(m.data(), n);
    return z;
}

inline Matrix matrixOf(const dbm::dbm_t& z)
{
    cindex_t n = z.getDimension();
    return Matrix(z.getMatrix(), z.getMatrix() + static_cast<size_t>(n) * n);
}

/// A federation holding exactly the given closed zones, in this order, unreduced.
inline dbm::fed_t fedOf(cindex_t n, const std::vector<Matrix>& zones)
{
    dbm::fed_t f(n);
    for (size_t k = zones.size(); k-- > 0;) {
        dbm::fdbm_t* node = dbm::fdbm_t::create();
        node->zone = zoneOf(zones[k], n);
        f.pushNode(node);
    }
    return f;
}

/// The zones of f in list order.
inline std::vector<Matrix> zonesOf(const dbm::fed_t& f)
{
    std::vector<Matrix> out;
    for (const dbm::dbm_t& z : f) out.push_back(matrixOf(z));
    return out;
}

/// True when the scaled point satisfies every entry of m exactly.
inline bool holds(const raw_t* m, cindex_t n, const GridPoint& p, int32_t q)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t r = m[i * n + j];
            if (i == j || !dbm_raw_is_finite(r)) continue;
            int64_t diff = static_cast<int64_t>(p[i]) - p[j];
            int64_t bound = static_cast<int64_t>(dbm_raw_bound(r)) * q;
            if (dbm_raw_is_strict(r) ? !(diff < bound) : !(diff <= bound)) return false;
        }
    }
    return true;
}

inline bool holds(const dbm::dbm_t& z, const GridPoint& p, int32_t q)
{
    return !z.isEmpty() && holds(z.getMatrix(), z.getDimension(), p, q);
}

inline bool holds(const dbm::fed_t& f, const GridPoint& p, int32_t q)
{
    for (const dbm::dbm_t& z : f) {
        if (holds(z, p, q)) return true;
    }
    return false;
}

/// Grid resolution and extent per dimension: fine enough that every region of
/// small zones has a point, small enough to stay quick.
struct Grid {
    cindex_t n;
    int32_t q;    // points per unit
    int32_t top;  // largest clock value
    int constant; // largest constant of random zones
};

inline Grid gridFor(cindex_t n)
{
    // q = n: every region of zones bounded by the constant has a grid point.
    switch (n) {
    case 1: return {1, 1, 0, 0};
    case 2: return {2, 2, 6, 4};
    case 3: return {3, 3, 5, 3};
    case 4: return {4, 4, 4, 3};
    default: return {n, static_cast<int32_t>(n), 3, 2};
    }
}

/// A coarser grid for the checks that search along each point (delays, clock
/// values): fewer points in the higher dimensions.
inline Grid coarseGridFor(cindex_t n)
{
    Grid g = gridFor(n);
    if (n >= 4) g.q = n == 4 ? 3 : 2;
    return g;
}

/// Calls visit on every grid point; stops at the first false and returns false then.
inline bool everyPoint(const Grid& g, const std::function<bool(const GridPoint&)>& visit)
{
    GridPoint p(g.n, 0);
    int32_t last = g.top * g.q;
    for (;;) {
        if (!visit(p)) return false;
        cindex_t k = 1;
        while (k < g.n && p[k] == last) p[k++] = 0;
        if (k >= g.n) return true;
        ++p[k];
    }
}

/// Readable form of a scaled point.
inline std::string show(const GridPoint& p, int32_t q)
{
    std::string s = "(";
    for (size_t i = 1; i < p.size(); ++i) {
        s += (i > 1 ? ", " : "") + std::string("x") + std::to_string(i) + "=" + std::to_string(p[i]) + "/" +
             std::to_string(q);
    }
    return s + ")";
}

/// The first grid point where actual and expected differ, or "" when none.
inline std::string firstDifference(const Grid& g, const std::function<bool(const GridPoint&)>& actual,
                                   const std::function<bool(const GridPoint&)>& expected)
{
    std::string where;
    everyPoint(g, [&](const GridPoint& p) {
        bool a = actual(p);
        if (a == expected(p)) return true;
        where = show(p, g.q) + (a ? " is in the result but should not be" : " is missing from the result");
        return false;
    });
    return where;
}

/// A random closed zone; with bounded set, every clock is also at most the
/// constant, so that the grid decides every question about it.
inline Matrix randomZone(zone_oracle::Generator& gen, cindex_t n, int constant, bool bounded)
{
    for (;;) {
        Matrix m = gen.zone(n, constant, 3);
        if (!bounded) return m;
        for (cindex_t i = 1; i < n; ++i) {
            if (m[i * n] > dbm_raw_le(constant)) m[i * n] = dbm_raw_le(constant);
        }
        if (dbm_close_all(m.data(), n)) return m;
    }
}

/// Between 1 and most random zones.
inline std::vector<Matrix> randomZones(zone_oracle::Generator& gen, cindex_t n, int constant, int most,
                                       bool bounded = false)
{
    std::vector<Matrix> zones;
    int count = gen.range(1, most);
    for (int k = 0; k < count; ++k) zones.push_back(randomZone(gen, n, constant, bounded));
    return zones;
}

inline dbm::fed_t randomFed(zone_oracle::Generator& gen, cindex_t n, int constant, int most, bool bounded = false)
{
    return fedOf(n, randomZones(gen, n, constant, most, bounded));
}

} // namespace fed_oracle
