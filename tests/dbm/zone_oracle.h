// Test helpers for the zone library: matrices built from constraint lists,
// random small zones, and a brute-force membership oracle over a grid of
// points (clock values in steps of one half, the reference clock at 0).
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

private:
    std::mt19937 rng;
};

} // namespace zone_oracle
