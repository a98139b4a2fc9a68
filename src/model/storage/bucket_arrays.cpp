#include "model/storage/bucket_arrays.h"

#include <cstring>

#include "base/block_reserve.h"

namespace storage {

namespace {

// Two storages per store; a search's store is made before the last one's goes.
constexpr size_t KEPT_ARRAYS = 4;

// Kept arrays are empty: their tables emptied them before letting go.
base::BlockReserve& reserve()
{
    static base::BlockReserve arrays(FIRST_BUCKETS * sizeof(void*), KEPT_ARRAYS);
    return arrays;
}

} // namespace

void* newFirstBuckets()
{
    const bool fresh = reserve().keptCount() == 0;
    void* buckets = reserve().take();
    if (fresh)
        std::memset(buckets, 0, reserve().blockBytes());
    return buckets;
}

void releaseBuckets(void* buckets, uint32_t mask)
{
    if (buckets == nullptr)
        return;
    if (static_cast<size_t>(mask) + 1 == FIRST_BUCKETS)
        reserve().give(buckets);
    else
        ::operator delete[](buckets);
}

} // namespace storage
