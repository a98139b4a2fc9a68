/*
 * Checks the storages that turn integer vectors into handles, such that equal vectors stored with
 * the same hash share one handle. Some tests address the copying storage directly, and others run
 * the same steps on both kinds made by createDiscreteStorage. Handle 0 stands for the empty vector
 * throughout. Besides interning, the tests cover growth of the bucket table, masked and location
 * vectors, and the expansion of linked records.
 */
#include <gtest/gtest.h>

#include <random>

#include "model/storage/compress_int_storage.h"
#include "model/storage/discrete_storage.h"
#include "support/model_fixture.h"

using namespace storage;

namespace {

base::Pointer<base::DataAllocator> allocator() { return new base::DataAllocator; }

std::vector<int32_t> loaded(DiscreteStorage& s, stored_t h)
{
    // The extra element gives load a real buffer even for an empty vector, and the filler 12345
    // would show up if load reported more elements than it wrote.
    std::vector<int32_t> out(static_cast<size_t>(s.length(h)) + 1, 12345);
    out.resize(static_cast<size_t>(s.load(out.data(), h)));
    return out;
}

} // namespace

TEST(CopyIntStorage, InterningTagsAndTheEmptyVector)
{
    CopyIntStorage s(allocator(), 0);
    const std::vector<int32_t> a = {1, 2, 3};
    stored_t h = s.store(a.data(), 3, 0x12345678);
    EXPECT_EQ(h, s.store(a.data(), 3, 0x12345678));
    EXPECT_EQ(1u, s.itemCount());
    // Content alone does not decide identity. A caller has to pass the same hash for equal
    // vectors, or duplicates with different handles appear.
    EXPECT_NE(h, s.store(a.data(), 3, 0x22345678));  // another tag: stored again
    EXPECT_NE(h, s.store(a.data(), 3, 0x12345679));  // another bucket
    EXPECT_EQ(a, loaded(s, h));
    EXPECT_TRUE(s.equals(a.data(), 3, h));
    EXPECT_FALSE(s.equals(a.data(), 2, h));
    // The empty vector maps to 0 whatever the hash, and the null pointer is acceptable because no
    // element is read.
    EXPECT_EQ(0u, s.store(nullptr, 0, 7));
    EXPECT_EQ(0, s.load(nullptr, 0));
    EXPECT_TRUE(s.equals(nullptr, 0, 0));
    EXPECT_EQ(0, s.length(0));
    s.clear();
    EXPECT_EQ(0u, s.itemCount());
    // After clear the old handle is no longer interned: the same vector is stored anew under
    // another handle, so handles must not be kept across a clear.
    EXPECT_NE(h, s.store(a.data(), 3, 0x12345678));
}

TEST(CopyIntStorage, LongVectorsAndGrowth)
{
    CopyIntStorage s(allocator(), 0);
    // 40000 elements exceed what a signed 16-bit length could express, so the stored length must
    // be wider.
    std::vector<int32_t> big(40000);
    for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<int32_t>(k * 31);
    stored_t h = s.store(big.data(), static_cast<int32_t>(big.size()), 99);
    EXPECT_EQ(40000, s.length(h));
    EXPECT_EQ(big, loaded(s, h));
    EXPECT_EQ(65536u, s.bucketCount());
    std::vector<stored_t> handles;
    // The multiplier is odd, so the 65536 hashes are all different. With the long vector this
    // makes 65537 items, one more than there are buckets, and the table doubles.
    for (int32_t k = 0; k < 65536; ++k) handles.push_back(s.store(&k, 1, static_cast<uint32_t>(k) * 2654435761u));
    EXPECT_EQ(131072u, s.bucketCount());
    // Growing must only relink the items. Handles given out earlier stay valid and are still found
    // in the larger table.
    for (int32_t k = 0; k < 65536; k += 997) EXPECT_EQ(handles[k], s.store(&k, 1, static_cast<uint32_t>(k) * 2654435761u));
}

// A storage's bucket array outlives it for the next storage, emptied chain by
// chain after a few chains were used and as a whole after many: the next one
// must find none of the vectors stored before.
TEST(DiscreteStorage, AStorageMadeAfterAnotherFindsNoneOfItsVectors)
{
    for (int32_t kind = 0; kind < 2; ++kind) {
        // The counts are ordered on purpose: a lightly used storage, a heavily used one, then two
        // light ones. Each storage is destroyed at the end of its round, before the next is
        // created.
        for (uint32_t items : {100u, 3000u, 100u, 100u}) {
            base::Pointer<DiscreteStorage> s = createDiscreteStorage(allocator(), 0, kind);
            // The cast relies on both kinds deriving from CopyIntStorage, which supplies the two
            // counters used here.
            CopyIntStorage& table = static_cast<CopyIntStorage&>(*s);
            EXPECT_EQ(0u, table.itemCount()) << "kind " << kind;
            for (uint32_t k = 0; k < items; ++k) {
                const int32_t values[3] = {int32_t(k), 1 << 24, -int32_t(k)};  // too wide to be kept in the handle
                // Values and hashes repeat from round to round, so an entry left over in the
                // buckets would be found instead of stored, and the item count would fall short.
                s->store(values, 3, k * 2654435761u);
            }
            EXPECT_EQ(items, table.itemCount()) << "kind " << kind << ": a vector was found that this storage never stored";
            EXPECT_EQ(65536u, table.bucketCount());
        }
    }
}

TEST(DiscreteStorage, MaskedVectorsAndLocations)
{
    modeltest::SystemBuilder b;
    auto p = b.process("P", {{"A"}, {"B"}, {"C"}});
    auto q = b.process("Q", {{"D"}, {"E"}});
    b.finish();
    for (int kind : {0, 1}) {
        base::Pointer<DiscreteStorage> s = createDiscreteStorage(allocator(), 0, kind);
        const int32_t values[] = {9, -1, 4, 7, 0};
        const uint32_t mask[] = {0x15};  // positions 0, 2, 4
        stored_t h = s->storeMasked(values, mask, 1, 5);
        EXPECT_EQ(3, s->length(h));
        int32_t out[5];
        // The return value counts the selected elements, 3, and not the 5 positions filled.
        // Positions 1 and 3 come back as 0, whatever the original held.
        EXPECT_EQ(3, s->loadMasked(out, 5, h, mask));
        EXPECT_EQ((std::vector<int32_t>{9, 0, 4, 0, 0}), std::vector<int32_t>(out, out + 5));
        EXPECT_TRUE(s->equalsMasked(values, h, mask, 1));
        // Positions 1 and 3 differ too but are not selected; it is position 4, with 1 instead of
        // 0, that makes the vectors unequal.
        const int32_t other[] = {9, 5, 4, 5, 1};
        EXPECT_FALSE(s->equalsMasked(other, h, mask, 1));
        const uint32_t none[] = {0};
        EXPECT_EQ(0u, s->storeMasked(values, none, 1, 5));
        // With handle 0 the mask still selects positions, but there are no values for them, so the
        // output is zeroed.
        EXPECT_EQ(0, s->loadMasked(out, 5, 0, mask));
        EXPECT_EQ(0, out[0]);

        const int32_t locations[] = {p[2]->getId(), q[1]->getId()};
        stored_t l = s->storeLocations(locations, 2, 11);
        EXPECT_TRUE(s->equalsLocations(locations, 2, l));
        const int32_t swapped[] = {q[1]->getId(), p[2]->getId()};
        EXPECT_FALSE(s->equalsLocations(swapped, 2, l));
        int32_t back[2];
        EXPECT_EQ(2, s->loadLocations(back, l));
        EXPECT_EQ(p[2]->getId(), back[0]);
        EXPECT_EQ(q[1]->getId(), back[1]);
        EXPECT_STREQ(kind == 0 ? "Copy integers" : "Compress integers", discreteStorageName(kind));
    }
    // An unknown kind falls back to the name of kind 0.
    EXPECT_STREQ("Copy integers", discreteStorageName(9));
}

TEST(DiscreteStorage, LinkedExpansion)
{
    for (int kind : {0, 1}) {
        base::Pointer<DiscreteStorage> s = createDiscreteStorage(allocator(), 0, kind);
        // Each record holds a slot number and the index of the next record, with -1 ending the
        // chain. Head 0 fills slot 0 and continues to record 2, which fills slot 1; head 1 fills
        // slot 3.
        const link_t records[] = {{0, 2}, {3, -1}, {1, -1}};
        const int32_t heads[] = {0, 1};
        stored_t h = s->store(heads, 2, 1);
        const link_t* out[4] = {nullptr, nullptr, nullptr, nullptr};
        s->expandLinked(out, records, h);
        // The output points into the records array itself, so that array must outlive the use of
        // the expansion. It also needs room for the largest slot number.
        EXPECT_EQ(&records[0], out[0]);
        EXPECT_EQ(&records[2], out[1]);
        EXPECT_EQ(nullptr, out[2]);
        EXPECT_EQ(&records[1], out[3]);
    }
}
