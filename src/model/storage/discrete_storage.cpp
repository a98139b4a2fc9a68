/*
 * Interns int32 vectors: a handle is 0 for the empty vector, otherwise the address of the tag word
 * in a block shared by equal vectors stored with the same hash. store searches the hash's chain
 * and, when no block matches, fills a new one from allocateWords and links it with insert.
 * Location ids and masked selections end up in the same store, so they share its blocks. The
 * memory belongs to the allocator; clear and the destructor let go of the chains only, and a
 * vector stored again after clear gets a new block.
 */
#include "model/storage/discrete_storage.h"

#include "dbm/scratch.h"
#include "model/storage/bucket_arrays.h"
#include "model/storage/compress_int_storage.h"

namespace storage {

namespace {

constexpr uint32_t TAG_MASK = 0xffff0000u;
// Marks a length that does not fit below it: 5 is kept in the tag's low half as 5, while 40000 is
// kept as 32768 there and as 40000 in the next word, which moves the values one word on.
constexpr uint32_t LONG_LENGTH = 32768;
constexpr uint32_t MAX_MASK = (1u << 26) - 1;
// The chain link takes the place of one pointer in front of the tag word.
constexpr size_t LINK_WORDS = sizeof(base::BucketNode*) / sizeof(uint32_t);

uint32_t* tagOf(stored_t stored) { return reinterpret_cast<uint32_t*>(stored); }

bool isLong(uint32_t tag) { return (tag & 0xffff) == LONG_LENGTH; }

int32_t lengthOf(const uint32_t* tag) { return isLong(*tag) ? static_cast<int32_t>(tag[1]) : static_cast<int32_t>(*tag & 0xffff); }

const int32_t* valuesOf(const uint32_t* tag) { return reinterpret_cast<const int32_t*>(tag + (isLong(*tag) ? 2 : 1)); }

int32_t countBits(const uint32_t* mask, int32_t words)
{
    int32_t n = 0;
    for (int32_t w = 0; w < words; ++w) n += __builtin_popcount(mask[w]);
    return n;
}

// Calls f(position) for every set bit of the mask in increasing order.
template <typename F>
void forEachSelected(const uint32_t* mask, int32_t words, F f)
{
    for (int32_t w = 0; w < words; ++w)
        for (uint32_t bits = mask[w]; bits; bits &= bits - 1)
            f(32 * w + __builtin_ctz(bits));
}

} // namespace

CopyIntStorage::CopyIntStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift)
    : DiscreteStorage(allocator), buckets(static_cast<base::BucketNode**>(newFirstBuckets())), shift(growthShift)
{
}

CopyIntStorage::~CopyIntStorage() { deleteBuckets(buckets, mask, used); }

uint32_t* CopyIntStorage::allocateWords(size_t words)
{
    // Rounds up to an even count, 7 words to 8, so block sizes stay multiples of 8 bytes, a
    // pointer's size on 64-bit platforms.
    return allocator->allocate((words + 1) & ~size_t(1));
}

void CopyIntStorage::insert(base::BucketNode* item, uint32_t hash)
{
    base::BucketNode*& head = buckets[hash & mask];
    // Noted when a chain gets its first item, so deleteBuckets can empty just these. Once the
    // table has grown the notes no longer matter, as a grown array is freed.
    if (head == nullptr) used.note(hash & mask);
    item->next = head;
    head = item;
    ++count;
    // The table grows when the items exceed mask >> shift: with mask 65535 and shift 1, the
    // 32768th item triggers it. Growth stops for good once the mask reaches MAX_MASK. The
    // reference head is not to be used after this, as the array may be replaced.
    if (growth && (mask >> shift) < count) {
        base::rehashBuckets(buckets, mask);
        growth = mask < MAX_MASK;
    }
}

void CopyIntStorage::expandLinked(const link_t** output, const link_t* records, stored_t stored)
{
    if (stored == 0) return;
    const uint32_t* tag = tagOf(stored);
    const int32_t* values = valuesOf(tag);
    // Each value is the index of a chain's first record; a negative value is an empty chain.
    // Output needs a slot for each position the records name.
    for (int32_t k = 0, n = lengthOf(tag); k < n; ++k)
        for (int32_t r = values[k]; r >= 0; r = records[r].next) output[records[r].position] = &records[r];
}

// Location ids are plain values here.
int32_t CopyIntStorage::loadLocations(int32_t* output, stored_t stored) { return load(output, stored); }

stored_t CopyIntStorage::storeLocations(const int32_t* ids, int32_t length, uint32_t hash)
{
    return store(ids, length, hash);
}

bool CopyIntStorage::equalsLocations(const int32_t* ids, int32_t length, stored_t stored)
{
    return equals(ids, length, stored);
}

int32_t CopyIntStorage::load(int32_t* output, stored_t stored)
{
    if (stored == 0) return 0;
    const uint32_t* tag = tagOf(stored);
    const int32_t* values = valuesOf(tag);
    const int32_t n = lengthOf(tag);
    for (int32_t k = 0; k < n; ++k) output[k] = values[k];
    return n;
}

stored_t CopyIntStorage::store(const int32_t* values, int32_t length, uint32_t hash)
{
    if (length <= 0) return 0;
    const uint32_t n = static_cast<uint32_t>(length);
    // Combines the upper hash half with the length or its long mark, so most differing blocks fail
    // on one comparison. For long vectors equals checks the real length too.
    const uint32_t tag = (hash & TAG_MASK) | (n < LONG_LENGTH ? n : LONG_LENGTH);
    for (base::BucketNode* item = bucket(hash); item; item = item->next) {
        if (item->hash != tag) continue;
        stored_t candidate = reinterpret_cast<stored_t>(&item->hash);
        if (equals(values, length, candidate)) return candidate;
    }
    // Link, tag, optional length word and values. The handle points at the tag, not at the block's
    // start, and has to match the &item->hash that a later lookup answers.
    const size_t words = LINK_WORDS + 1 + (isLong(tag) ? 1 : 0) + n;
    uint32_t* block = allocateWords(words);
    base::BucketNode* item = reinterpret_cast<base::BucketNode*>(block);
    item->hash = tag;
    uint32_t* tagWord = block + LINK_WORDS;
    if (isLong(tag)) tagWord[1] = n;
    base_copy_words(const_cast<uint32_t*>(base_words(valuesOf(tagWord))), base_words(values), n);
    insert(item, hash);
    return reinterpret_cast<stored_t>(tagWord);
}

bool CopyIntStorage::equals(const int32_t* values, int32_t length, stored_t stored)
{
    if (stored == 0) return length == 0;
    const uint32_t* tag = tagOf(stored);
    return lengthOf(tag) == length &&
           base_equal_words(base_words(valuesOf(tag)), base_words(values), static_cast<size_t>(length));
}

int32_t CopyIntStorage::loadMasked(int32_t* output, int32_t length, stored_t stored, const uint32_t* mask)
{
    for (int32_t k = 0; k < length; ++k) output[k] = 0;
    if (stored == 0) return 0;
    const uint32_t* tag = tagOf(stored);
    const int32_t* values = valuesOf(tag);
    const int32_t n = lengthOf(tag);
    int32_t next = 0;
    // Values go back to the positions the mask selects, in order, with 0 elsewhere. The mask has
    // to be the one used for storing.
    for (int32_t p = 0; p < length && next < n; ++p)
        if ((mask[p >> 5] >> (p & 31)) & 1u) output[p] = values[next++];
    return n;
}

stored_t CopyIntStorage::storeMasked(const int32_t* values, const uint32_t* mask, int32_t maskWords, uint32_t hash)
{
    const int32_t n = countBits(mask, maskWords);
    if (n == 0) return 0;
    // The selected values in order, gathered once so that lookups index them directly.
    dbm::ScratchArray<int32_t, 256> selected(static_cast<size_t>(n));
    int32_t k = 0;
    forEachSelected(mask, maskWords, [&](int32_t p) { selected[static_cast<size_t>(k++)] = values[p]; });
    return store(selected.get(), n, hash);
}

bool CopyIntStorage::equalsMasked(const int32_t* values, stored_t stored, const uint32_t* mask, int32_t maskWords)
{
    const int32_t n = countBits(mask, maskWords);
    if (stored == 0) return n == 0;
    const uint32_t* tag = tagOf(stored);
    // Checked before the walk, so that k stays within the stored values.
    if (lengthOf(tag) != n) return false;
    const int32_t* stored_values = valuesOf(tag);
    uint32_t differ = 0;
    int32_t k = 0;
    forEachSelected(mask, maskWords, [&](int32_t p) { differ |= static_cast<uint32_t>(stored_values[k++] ^ values[p]); });
    return differ == 0;
}

void CopyIntStorage::clear()
{
    // Chains are emptied before their notes are forgotten; otherwise the destructor could pass on
    // an array that still holds links. A grown table keeps its size.
    for (uint32_t b = 0; b <= mask; ++b) buckets[b] = nullptr;
    used.forget();
    count = 0;
}

int32_t CopyIntStorage::length(stored_t stored) { return stored == 0 ? 0 : lengthOf(tagOf(stored)); }

base::Pointer<DiscreteStorage> createDiscreteStorage(const base::Pointer<base::DataAllocator>& allocator,
                                                     uint32_t growthShift, int32_t kind)
{
    // Kind 1 selects packing and any other number plain copies; discreteStorageName follows the
    // same rule, so the two have to change together.
    if (kind == 1) return base::Pointer<DiscreteStorage>(new CompressIntStorage(allocator, growthShift));
    return base::Pointer<DiscreteStorage>(new CopyIntStorage(allocator, growthShift));
}

const char* discreteStorageName(int32_t kind) { return kind == 1 ? "Compress integers" : "Copy integers"; }

} // namespace storage
