/*
 * Keeps a set of clock valuations as one region: per clock an integer part, and a rank that orders
 * the fractional parts. Rank 0 means the clock lies exactly on its integer, equal ranks mean equal
 * fractions, and an integer part over the maximum means only that the clock is above it.
 * Assignments and delays change these two arrays and then renumber the ranks, so that equal
 * regions have equal encodings. Comparisons read the arrays and throw Undecided where the region
 * does not settle the answer.
 */
#include "reference/region.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace reference {

using namespace ORVA::Constants;

namespace {

/// Whether a value that lies at k (open: strictly between k and k + 1)
/// stands in the relation to the integer c.
bool compareInterval(int64_t k, bool open, kind_t rel, int64_t c)
{
    if (!open)
        return holds(rel, k, c);
    switch (rel) {
    case LT:
    case LE:
        // The value stays below k + 1, so between 2 and 3 it is less than 3 but not less than 2;
        // strict and weak relations agree because the value is never an integer.
        return k + 1 <= c;
    case GT:
    case GE:
        return k >= c;
    case EQ:
        return false;
    case NEQ:
        return true;
    default:
        throw std::logic_error("no relation");
    }
}

} // namespace

bool holds(kind_t rel, int64_t a, int64_t b)
{
    switch (rel) {
    case LT:
        return a < b;
    case LE:
        return a <= b;
    case EQ:
        return a == b;
    case NEQ:
        return a != b;
    case GE:
        return a >= b;
    case GT:
        return a > b;
    default:
        throw std::logic_error("no relation");
    }
}

Region::Region(int32_t clocks, int32_t largest)
    : maximum(largest), integer(size_t(clocks), 0), rank(size_t(clocks), 0)
{
}

bool Region::compare(int32_t x, kind_t rel, int64_t c) const
{
    if (above(x)) {
        // Up to the maximum the clock surely exceeds c; beyond it the region no longer knows on
        // which side the clock lies.
        if (c > maximum)
            throw Undecided("a clock above the largest constant compared with " + std::to_string(c));
        return rel == GT || rel == GE || rel == NEQ;
    }
    return compareInterval(integer[size_t(x)], rank[size_t(x)] != 0, rel, c);
}

bool Region::compareDifference(int32_t x, int32_t y, kind_t rel, int64_t c) const
{
    if (x == y)
        return holds(rel, 0, c);
    if (above(x) && above(y))
        throw Undecided("a difference over two clocks above the largest constant");
    if (above(x) || above(y)) {
        // With x above M and y at k (or between k and k + 1), x - y lies
        // above M - k (M - k - 1): past c when c is not above that.
        const int32_t low = above(x) ? y : x;
        const int64_t past = int64_t(maximum) - integer[size_t(low)] - (rank[size_t(low)] != 0 ? 1 : 0);
        // With maximum 5 and y at 2, x - y is above 3, so c = 3 is decided and c = 4 is not; y - x
        // mirrors this, with c = -3 decided and c = -4 not.
        if (above(x) ? c > past : c < -past)
            throw Undecided("a difference over a clock above the largest constant");
        return above(x) ? rel == GT || rel == GE || rel == NEQ : rel == LT || rel == LE || rel == NEQ;
    }
    // For x in (2,3) and y in (1,2), d is 1: the difference lies in (1,2) if x has the larger
    // fraction, in (0,1) if the smaller, and is exactly 1 if they are equal.
    const int64_t d = int64_t(integer[size_t(x)]) - integer[size_t(y)];
    const int32_t rx = rank[size_t(x)];
    const int32_t ry = rank[size_t(y)];
    if (rx == ry)
        return holds(rel, d, c);
    // The fractions differ: x - y lies strictly between two integers.
    return rx > ry ? compareInterval(d, true, rel, c) : compareInterval(d - 1, true, rel, c);
}

void Region::assign(int32_t x, int32_t value)
{
    if (value < 0)
        throw std::logic_error("negative clock value");
    // All values over the maximum collapse to maximum + 1, so they share one encoding.
    integer[size_t(x)] = value > maximum ? maximum + 1 : value;
    rank[size_t(x)] = 0;
    normalise();
}

// Moves to the next region in time, and returns false with nothing changed once no clock is left
// at or below the maximum.
bool Region::delay()
{
    const size_t n = integer.size();
    bool zeroFraction = false;
    int32_t top = 0;
    for (size_t i = 0; i < n; ++i) {
        if (above(int32_t(i)))
            continue;
        if (rank[i] == 0)
            zeroFraction = true;
        top = std::max(top, rank[i]);
    }
    if (zeroFraction) {
        // The clocks on an integer leave it first, with the smallest fraction.
        for (size_t i = 0; i < n; ++i) {
            if (above(int32_t(i)))
                continue;
            // Existing fractions move up one rank to free rank 1 for the clocks now leaving their
            // integer.
            if (rank[i] > 0)
                ++rank[i];
            else if (integer[i] == maximum)
                integer[i] = maximum + 1;
            else
                rank[i] = 1;
        }
        normalise();
        return true;
    }
    if (top == 0)
        return false;
    // The clocks with the largest fraction reach the next integer.
    for (size_t i = 0; i < n; ++i)
        if (!above(int32_t(i)) && rank[i] == top) {
            // This cannot pass the maximum, since a clock leaving the maximum goes above it
            // instead of getting a fraction.
            ++integer[i];
            rank[i] = 0;
        }
    normalise();
    return true;
}

Supremum Region::supremum(int32_t x) const
{
    if (above(x))
        throw std::logic_error("the supremum of a clock above the largest constant");
    if (rank[size_t(x)] == 0)
        return {integer[size_t(x)], true};
    return {integer[size_t(x)] + 1, false};
}

// Closes gaps in the ranks while keeping their order: ranks 1, 3, 3 become 1, 2, 2. The map is
// sorted by old rank, which keeps the order.
void Region::normalise()
{
    std::map<int32_t, int32_t> renumber;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (integer[i] > maximum)
            rank[i] = 0;
        if (rank[i] > 0)
            renumber[rank[i]] = 0;
    }
    int32_t next = 1;
    for (auto& entry : renumber)
        entry.second = next++;
    for (int32_t& r : rank)
        if (r > 0)
            r = renumber[r];
}

void Region::encode(std::vector<int32_t>& out) const
{
    out.insert(out.end(), integer.begin(), integer.end());
    out.insert(out.end(), rank.begin(), rank.end());
}

std::string Region::text(const std::vector<std::string>& names) const
{
    std::ostringstream out;
    for (size_t i = 0; i < integer.size(); ++i) {
        if (i > 0)
            out << " ";
        const std::string name = i < names.size() ? names[i] : "c" + std::to_string(i);
        if (integer[i] > maximum)
            out << name << ">" << maximum;
        else if (rank[i] == 0)
            out << name << "=" << integer[i];
        else
            out << name << " in (" << integer[i] << "," << integer[i] + 1 << ")#" << rank[i];
    }
    return out.str();
}

} // namespace reference
