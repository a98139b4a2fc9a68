#include "dbm/graph.h"

#include <algorithm>

#include "base/hash.h"
#include "dbm/blocks.h"
#include "dbm/scratch.h"

namespace {

// Sets bit (i, j) and says whether it was clear.
inline bool markEntry(uint32_t* bits, cindex_t n, cindex_t i, cindex_t j)
{
    size_t k = static_cast<size_t>(i) * n + j;
    uint32_t mask = 1u << (k & 31);
    uint32_t& word = bits[k >> 5];
    if (word & mask) return false;
    word |= mask;
    return true;
}

// From this many classes on, the bounds between representatives are tested
// for redundancy on compact copies of their rows and columns.
constexpr cindex_t COMPACT_CLASSES = 16;
// Below this magnitude the compact copies hold the raw bounds in 32 bits,
// infinity as SENTINEL: a sum with it exceeds every finite bound, and a sum
// of two fits.
constexpr uint32_t COMPACT_MAGNITUDE = 1u << 28;
constexpr int32_t SENTINEL = 1 << 29;

inline bool sumWithin(int32_t r, int32_t t, int32_t bound) { return r + t - ((r | t) & 1) <= bound; }

// Some k of the m entries with r[k] (+) t[k] <= bound, m for none.
inline cindex_t someSumWithin(const int32_t* r, const int32_t* t, cindex_t m, int32_t bound)
{
    return dbm::detail::firstInBlocks(m, [&](cindex_t k) { return sumWithin(r[k], t[k], bound); });
}

// The test between representatives of dbm_analyse_graph on compact copies:
// row a of rows and row b of columns hold d[reps[a]][reps[k]] and
// d[reps[k]][reps[b]] for every class k, and SENTINEL on the diagonal, so
// that the path through k = a or k = b (which restates the bound itself)
// never counts. Calls mark(a, b) for every bound implied through no third
// representative; false, doing nothing, when there are few classes or
// bounds too large for the copies.
template <typename Mark>
bool redundancyByRows(const raw_t* d, cindex_t n, const cindex_t* reps, cindex_t m, Mark mark)
{
    if (m < COMPACT_CLASSES) return false;
    const size_t cells = static_cast<size_t>(m) * m;
    dbm::ScratchArray<int32_t, 40 * 40> rowsRoom(cells), columnsRoom(cells);  // up to 40 classes on the stack
    int32_t* rows = rowsRoom.get();
    int32_t* columns = columnsRoom.get();
    uint32_t magnitude = 0;
    for (cindex_t a = 0; a < m; ++a)
        for (cindex_t b = 0; b < m; ++b) {
            const raw_t v = d[reps[a] * n + reps[b]];
            int32_t compact = SENTINEL;
            if (a != b && dbm_raw_is_finite(v)) {
                magnitude |= static_cast<uint32_t>(v ^ (v >> 31));
                compact = v;
            }
            rows[static_cast<size_t>(a) * m + b] = compact;
            columns[static_cast<size_t>(b) * m + a] = compact;
        }
    if (magnitude >= COMPACT_MAGNITUDE) return false;
    // The class through which the last bound of a row was implied mostly
    // implies the next: it is tried first.
    for (cindex_t a = 0; a < m; ++a) {
        const int32_t* row = rows + static_cast<size_t>(a) * m;
        cindex_t through = a;  // none yet: the diagonal never implies
        for (cindex_t b = 0; b < m; ++b) {
            const int32_t drs = row[b];
            if (drs == SENTINEL) continue;  // infinite, or the diagonal
            const int32_t* column = columns + static_cast<size_t>(b) * m;
            if (sumWithin(row[through], column[through], drs)) continue;
            const cindex_t k = someSumWithin(row, column, m, drs);
            if (k == m)
                mark(a, b);
            else
                through = k;
        }
    }
    return true;
}

} // namespace

cindex_t dbm_zero_cycle_classes(const raw_t* d, cindex_t n, cindex_t* reps, int32_t* next)
{
    std::fill_n(next, n, 0);
    cindex_t count = 0;
    for (cindex_t i = 0; i < n; ++i) {
        if (next[i] != 0) continue;
        reps[count++] = i;
        cindex_t last = i;
        for (cindex_t j = i + 1; j < n; ++j) {
            if (next[j] != 0) continue;
            if (dbm_raw_bound(d[i * n + j]) + dbm_raw_bound(d[j * n + i]) == 0) {
                next[last] = static_cast<int32_t>(j);
                last = j;
            }
        }
        next[last] = -1;
    }
    return count;
}

size_t dbm_analyse_graph(const raw_t* d, cindex_t n, uint32_t* bits)
{
    if (n < 2) {
        bits[0] = 0;
        return 0;
    }
    if (n == 2) {
        bits[0] = 1u << 1; // (0, 1)
        if (!dbm_raw_is_finite(d[2])) return 1;
        bits[0] |= 1u << 2; // (1, 0)
        return 2;
    }
    base_fill_words(bits, (static_cast<size_t>(n) * n + 31) / 32, 0);

    dbm::ScratchArray<cindex_t, 64> reps(n);
    dbm::ScratchArray<int32_t, 64> next(n);
    const cindex_t repCount = dbm_zero_cycle_classes(d, n, reps.get(), next.get());

    size_t count = 0;
    auto mark = [&](cindex_t a, cindex_t b) {
        if (markEntry(bits, n, reps[a], reps[b])) ++count;
    };
    if (!redundancyByRows(d, n, reps.get(), repCount, mark)) {
        for (cindex_t a = 0; a < repCount; ++a) {
            cindex_t r = reps[a];
            for (cindex_t b = 0; b < repCount; ++b) {
                cindex_t s = reps[b];
                if (s == r) continue;
                raw_t drs = d[r * n + s];
                if (!dbm_raw_is_finite(drs)) continue;
                bool implied = false;
                for (cindex_t c = 0; c < repCount && !implied; ++c) {
                    cindex_t k = reps[c];
                    if (k == r || k == s) continue;
                    raw_t drk = d[r * n + k];
                    raw_t dks = d[k * n + s];
                    implied = dbm_raw_is_finite(drk) && dbm_raw_is_finite(dks) && drs >= dbm_raw_sum(drk, dks);
                }
                if (!implied) mark(a, b);
            }
        }
    }

    for (cindex_t a = 0; a < repCount; ++a) {
        cindex_t first = reps[a];
        if (next[first] < 0) continue;
        cindex_t m = first;
        while (next[m] > 0) {
            cindex_t following = static_cast<cindex_t>(next[m]);
            if (markEntry(bits, n, m, following)) ++count;
            m = following;
        }
        if (markEntry(bits, n, m, first)) ++count;
    }
    return count;
}

size_t dbm_graph_drop_trivial_lower(const raw_t* d, cindex_t n, uint32_t* bits, size_t count)
{
    for (cindex_t i = 1; i < n; ++i) {
        uint32_t mask = 1u << (i & 31);
        if ((bits[i >> 5] & mask) && d[i] > DBM_LT_ZERO) {
            bits[i >> 5] &= ~mask;
            --count;
        }
    }
    return count;
}
