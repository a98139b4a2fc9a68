// The bucket arrays the storages' hash tables start with: 65536 chains each,
// two per state store and one store per search. They are kept for the tables
// that come next and emptied chain by chain where a table used few of them,
// so that a small search neither maps nor zeroes half a megabyte per table.
#pragma once

#include <algorithm>
#include <cstdint>

namespace storage {

/// Chains in the first bucket array of a storage's table.
constexpr uint32_t FIRST_BUCKETS = 65536;

/// The chains of a first bucket array that a table has made non-empty, up to
/// LIMIT of them; past that, every chain counts as used.
class UsedChains {
public:
    static constexpr uint32_t LIMIT = 1024;

    void note(uint32_t chain)
    {
        if (count < LIMIT)
            chains[count] = chain;
        if (count <= LIMIT)
            ++count;
    }
    /// After the table has emptied every chain itself.
    void forget() { count = 0; }
    /// Empties the used chains of an array of FIRST_BUCKETS (all of them past LIMIT).
    template <typename T>
    void empty(T** buckets) const
    {
        if (count > LIMIT)
            std::fill_n(buckets, FIRST_BUCKETS, nullptr);
        else
            for (uint32_t k = 0; k < count; ++k)
                buckets[chains[k]] = nullptr;
    }

private:
    uint32_t count = 0;
    uint32_t chains[LIMIT];
};

/// FIRST_BUCKETS null chains in new[] storage (which the tables' growth frees
/// with delete[]), owned by the caller.
void* newFirstBuckets();
/// Lets go of an array of mask + 1 chains: one of the first size, emptied,
/// is kept for the next table (a few at most), a grown one freed.
void releaseBuckets(void* buckets, uint32_t mask);

template <typename T>
void deleteBuckets(T** buckets, uint32_t mask, const UsedChains& used)
{
    if (buckets != nullptr && static_cast<size_t>(mask) + 1 == FIRST_BUCKETS)
        used.empty(buckets);
    releaseBuckets(buckets, mask);
}

} // namespace storage
