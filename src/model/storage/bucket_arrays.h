// The bucket arrays the storages' hash tables start with: 65536 chains each,
// two per state store and one store per search, so they are reused from the
// tables that came before rather than allocated and zeroed page by page anew.
#pragma once

#include <cstdint>

namespace storage {

/// Chains in the first bucket array of a storage's table.
constexpr uint32_t FIRST_BUCKETS = 65536;

/// FIRST_BUCKETS null chains in new[] storage (which the tables' growth frees
/// with delete[]); owned by the caller.
void* newFirstBuckets();
/// Lets go of a table's array of mask + 1 chains: one of the first size is
/// kept for the next table (a few at most), a grown one freed.
void deleteBuckets(void* buckets, uint32_t mask);

} // namespace storage
