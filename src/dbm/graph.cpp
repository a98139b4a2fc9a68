#include "dbm/graph.h"

#include <algorithm>

#include "base/hash.h"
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
            if (!implied && markEntry(bits, n, r, s)) ++count;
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
