// Test helpers for the zone library: matrices built from constraint lists,
// random small zones, and brute-force oracles over grids of points (clock
// values in steps of one half, the reference clock at 0; for the convexity
// of unions, steps of 1/n at dimension n).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/closure.h"
#include "dbm/clocks.h"
#include "dbm/relations.h"

namespace zone_oracle {

using Matrix = std::vector<raw_t>;
using Point = std::vector<double>;

/// The unconstrained matrix of dimension n.
inline Matrix unconstrained(cindex_t n)
{
    Matrix m(static_cast<size_t>(n) * n);
    dbm_set_unconstrained(m.data(), n);
    return m;
}

/// The unconstrained matrix tightened by the constraints, not closed.
inline Matrix withConstraints(cindex_t n, const std::vector<constraint_t>& constraints)
{
    Matrix m = unconstrained(n);
    for (const constraint_t& c : constraints) {
        raw_t& e = m[c.i * n + c.j];
        if (c.value < e) e = c.value;
    }
    return m;
}

/// The closed matrix of the constraints; empty vector when the zone is empty.
inline Matrix closedZone(cindex_t n, const std::vector<constraint_t>& constraints)
{
    Matrix m = withConstraints(n, constraints);
    if (!dbm_close_all(m.data(), n)) return {};
    return m;
}

/// A named pair of zones of n clocks, each given by its constraints, and
/// whether their union is convex: a row of a table of cases.
struct UnionCase {
    const char* name;
    cindex_t n;
    std::vector<constraint_t> a, b;
    bool convex;
};

/// True when the point satisfies every entry of m exactly (no tolerance).
inline bool inMatrix(const Matrix& m, cindex_t n, const Point& p)
{
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t r = m[i * n + j];
            if (!dbm_raw_is_finite(r)) continue;
            double diff = p[i] - p[j];
            double c = dbm_raw_bound(r);
            if (dbm_raw_is_strict(r) ? !(diff < c) : !(diff <= c)) return false;
        }
    }
    return true;
}

/// True when the point satisfies the constraint.
inline bool satisfies(const constraint_t& c, const Point& p)
{
    if (!dbm_raw_is_finite(c.value)) return true;
    double diff = p[c.i] - p[c.j];
    double bound = dbm_raw_bound(c.value);
    return dbm_raw_is_strict(c.value) ? diff < bound : diff <= bound;
}

/// Calls visit on every point whose clocks 1..n-1 take the values 0, step, ..., top.
inline void forEachPoint(cindex_t n, double top, double step, const std::function<void(const Point&)>& visit)
{
    Point p(n, 0.0);
    std::function<void(cindex_t)> fill = [&](cindex_t k) {
        if (k == n) {
            visit(p);
            return;
        }
        for (double v = 0; v <= top + 1e-9; v += step) {
            p[k] = v;
            fill(k + 1);
        }
        p[k] = 0;
    };
    fill(1);
}

/// True when some value v of clock k in from, from + step, ..., top makes pred
/// hold for the point p with p[k] = v (p is restored).
inline bool existsValue(Point& p, cindex_t k, double from, double top, double step,
                        const std::function<bool(const Point&)>& pred)
{
    double saved = p[k];
    bool found = false;
    for (double v = from; v <= top + 1e-9 && !found; v += step) {
        p[k] = v;
        found = pred(p);
    }
    p[k] = saved;
    return found;
}

/// Readable form of a point for failure messages.
inline std::string show(const Point& p)
{
    std::ostringstream out;
    out << "(";
    for (size_t i = 1; i < p.size(); ++i) out << (i > 1 ? ", " : "") << "x" << i << "=" << p[i];
    out << ")";
    return out.str();
}

/// Readable form of a matrix for failure messages.
inline std::string show(const Matrix& m, cindex_t n)
{
    std::ostringstream out;
    for (cindex_t i = 0; i < n; ++i) {
        for (cindex_t j = 0; j < n; ++j) {
            raw_t r = m[i * n + j];
            out << (j ? " " : "\n  ");
            if (!dbm_raw_is_finite(r)) out << "<INF";
            else out << (dbm_raw_is_strict(r) ? "<" : "<=") << dbm_raw_bound(r);
        }
    }
    return out.str();
}

/// Whether a point of clock values scaled by `scale` (integers, the
/// reference clock at 0) satisfies the entries of the matrix m (n x n) among
/// the clocks 0 to upto, strict bounds read exactly.
inline bool holdsScaled(const Matrix& m, cindex_t n, const std::vector<int64_t>& point, int64_t scale, cindex_t upto)
{
    for (cindex_t i = 0; i <= upto; ++i)
        for (cindex_t j = 0; j <= upto; ++j) {
            const raw_t r = m[i * n + j];
            if (i == j || !dbm_raw_is_finite(r)) continue;
            const int64_t diff = point[i] - point[j], c = int64_t{dbm_raw_bound(r)} * scale;
            if (dbm_raw_is_strict(r) ? diff >= c : diff > c) return false;
        }
    return true;
}

/// Whether the union of the closed, non-empty zones a and b (dimension n)
/// is convex, decided on points: whether their hull holds no point outside
/// both among those whose clocks take the values 0, 1/n, 2/n, ..., top. That
/// decides it wherever the parts of the hull outside both, zones of integer
/// constants, reach below top in every clock: each region of such a zone
/// (the clocks' integer parts and the order of their fractional parts) holds
/// such a point, its at most n - 1 fractional parts other than 0 taking
/// distinct values k/n. (Steps of one half tell strict bounds apart but miss
/// regions such as 0 < x < y < 1.)
inline bool unionConvexOnGrid(const Matrix& a, const Matrix& b, cindex_t n, int top)
{
    Matrix hull = a;
    for (size_t k = 0; k < hull.size(); ++k) hull[k] = std::max(a[k], b[k]);
    const int64_t scale = n;
    std::vector<int64_t> point(n, 0);
    // Clock by clock, each value kept only while the hull holds the clocks so far.
    std::function<bool(cindex_t)> gapFrom = [&](cindex_t k) {
        if (k == n) return !holdsScaled(a, n, point, scale, n - 1) && !holdsScaled(b, n, point, scale, n - 1);
        for (int64_t v = 0; v <= top * scale; ++v) {
            point[k] = v;
            if (holdsScaled(hull, n, point, scale, k) && gapFrom(k + 1)) return true;
        }
        point[k] = 0;
        return false;
    };
    return !gapFrom(1);
}

/// Random zones of small dimension and small constants.
/// Two zones to unite made from the closed zone z by kind: 0 cuts z along
/// the bound c into z within c (a) and z beyond it (b), the bound beyond
/// raised by beyondShift() raw steps (1 overlaps on the border, 0 meets it,
/// less leaves a gap); 1 moves the bound c of b. Another kind, or a cut or
/// move that empties a zone, leaves a and b as they are.
template <typename Shift>
void cutOrMoveBound(const Matrix& z, cindex_t n, const constraint_t& c, int kind, Shift beyondShift, Matrix& a,
                    Matrix& b)
{
    if (kind == 0) {
        Matrix low = z, high = z;
        const raw_t beyond = dbm_raw_negate(c.value) + beyondShift();
        if (dbm_constrain_one(low.data(), n, c.i, c.j, c.value) &&
            dbm_constrain_one(high.data(), n, c.j, c.i, beyond)) {
            a = low;
            b = high;
        }
    } else if (kind == 1) {
        Matrix moved = z;
        moved[c.i * n + c.j] = c.value;
        moved[c.j * n + c.i] = std::max(moved[c.j * n + c.i], dbm_raw_negate(c.value) + 2);
        // Clocks stay non-negative: a lower bound loosened past 0 is 0.
        for (cindex_t j = 1; j < n; ++j) moved[j] = std::min(moved[j], DBM_LE_ZERO);
        if (dbm_close_all(moved.data(), n)) b = moved;
    }
}

class Generator {
public:
    explicit Generator(uint32_t seed) : rng(seed) {}

    int range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool coin() { return range(0, 1) == 1; }

    /// A random constraint x_i - x_j ~ c with |c| <= top (i != j).
    constraint_t constraint(cindex_t n, int top)
    {
        cindex_t i = static_cast<cindex_t>(range(0, static_cast<int>(n) - 1));
        cindex_t j = static_cast<cindex_t>(range(0, static_cast<int>(n) - 2));
        if (j >= i) ++j;
        int c = i == 0 ? -range(0, top) : j == 0 ? range(0, top) : range(-top, top);
        return {i, j, dbm_raw_of(c, coin())};
    }

    /// Between one and `most` random constraints.
    std::vector<constraint_t> constraints(cindex_t n, int top, int most)
    {
        std::vector<constraint_t> out;
        int count = range(1, most);
        for (int k = 0; k < count; ++k) out.push_back(constraint(n, top));
        return out;
    }

    /// A closed, non-empty random zone (retries until one is found).
    Matrix zone(cindex_t n, int top, int most)
    {
        for (;;) {
            Matrix m = closedZone(n, constraints(n, top, most));
            if (!m.empty()) return m;
        }
    }

    /// A closed box: each clock between two random values of 0 to top.
    Matrix box(cindex_t n, int top)
    {
        std::vector<constraint_t> sides;
        for (cindex_t i = 1; i < n; ++i) {
            const int lo = range(0, top), hi = range(lo, top);
            sides.push_back({0, i, dbm_raw_le(-lo)});
            sides.push_back({i, 0, dbm_raw_le(hi)});
        }
        return closedZone(n, sides);
    }

    /// Two zones of dimension n to unite, constants up to top and, when
    /// bounded, every clock at most top (where unionConvexOnGrid decides at
    /// top): a box or a zone cut along a bound into halves that overlap,
    /// meet or leave a gap; one with a bound moved; a zone and one inside,
    /// around or beside it; in either order.
    void unionCase(cindex_t n, int top, bool bounded, Matrix& a, Matrix& b)
    {
        auto bound = [&](Matrix m) {
            if (bounded)
                for (cindex_t i = 1; i < n; ++i)
                    if (!dbm_constrain_one(m.data(), n, i, 0, dbm_raw_le(top))) return box(n, top);
            return m;
        };
        const Matrix z = coin() ? box(n, top) : bound(zone(n, top, 2 * static_cast<int>(n)));
        a = z;
        b = bound(zone(n, top, 2 * static_cast<int>(n)));
        const int kind = range(0, 4);
        if (kind <= 1) {
            cutOrMoveBound(z, n, constraint(n, top), kind, [&] { return range(-1, 1); }, a, b);
        } else if (kind == 2) {
            Matrix around = z;
            dbm_hull_into(around.data(), b.data(), n);
            b = around;
        } else if (kind == 3) {
            Matrix inside = z;
            if (dbm_intersect(inside.data(), b.data(), n)) b = inside;
        }
        if (coin()) std::swap(a, b);
    }

private:
    std::mt19937 rng;
};

} // namespace zone_oracle
