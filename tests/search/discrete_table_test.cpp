// The open-addressed table of the state store, and the pool of its entry
// records: slots filled and freed at random (runs that wrap around the end of
// the table, homes shared by many hashes, growth) against a reference map,
// growth out of a table in a block of its own; record numbers handed out,
// reused and kept apart across chunks.
#include <cstring>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "search/discrete_table.h"
#include "search/entry_pool.h"

namespace {

/// Where a hash's slot is: the first slot from its home holding it.
uint32_t lookUp(const DiscreteTable& table, uint32_t hash, uint32_t head)
{
    for (uint32_t p = table.home(hash);; p = table.after(p)) {
        const DiscreteTable::Slot& slot = table.at(p);
        if (slot.head == 0)
            return UINT32_MAX;
        if (slot.hash == hash && slot.head == head)
            return p;
    }
}

struct HashShape {
    const char* name;
    uint32_t spread;  // hash k is 2^32 - 1 - k * spread (modulo 2^32)
    uint32_t distinct;
    int fills;  // of ten operations, the rest free a slot
    int rounds;
};

class DiscreteTableTest : public ::testing::TestWithParam<HashShape> {};

// Few distinct hashes near the top: long runs that wrap to the table's start,
// many parts per hash. Many distinct hashes: the table grows several times.
const HashShape SHAPES[] = {
    {"WrappingRuns", 1, 64, 6, 3000},
    {"SharedHomes", 1u << 20, 40, 6, 3000},
    {"Growth", 2654435761u, 30000, 9, 20000},
};

void PrintTo(const HashShape& shape, std::ostream* out) { *out << shape.name; }

INSTANTIATE_TEST_SUITE_P(Hashes, DiscreteTableTest, ::testing::ValuesIn(SHAPES),
                         [](const ::testing::TestParamInfo<HashShape>& info) { return info.param.name; });

}  // namespace

TEST_P(DiscreteTableTest, EverySlotStaysReachableFromItsHome)
{
    const HashShape shape = GetParam();
    DiscreteTable table;
    std::mt19937 random(5);
    std::map<uint32_t, uint32_t> reference;  // head -> hash
    uint32_t nextHead = 1;
    auto randomHash = [&] {
        const uint32_t k = std::uniform_int_distribution<uint32_t>(0, shape.distinct - 1)(random);
        return UINT32_MAX - k * shape.spread;
    };
    const int rounds = shape.rounds;
    for (int round = 0; round < rounds; ++round) {
        const bool fill = reference.empty() || std::uniform_int_distribution<int>(0, 9)(random) < shape.fills;
        if (fill) {
            const uint32_t hash = randomHash();
            table.reserve();
            table.insert(hash, nextHead);
            reference[nextHead++] = hash;
        } else {
            auto victim = std::next(reference.begin(),
                                    std::uniform_int_distribution<size_t>(0, reference.size() - 1)(random));
            const uint32_t p = lookUp(table, victim->second, victim->first);
            ASSERT_NE(UINT32_MAX, p) << "round " << round;
            table.erase(p);
            reference.erase(victim);
        }
        if (round % (rounds / 50) == 0 || round == rounds - 1) {
            ASSERT_EQ(reference.size(), table.size());
            for (const auto& [head, hash] : reference)
                ASSERT_NE(UINT32_MAX, lookUp(table, hash, head)) << "round " << round << ", head " << head;
        }
    }
    if (shape.fills > 8) {
        EXPECT_GE(table.capacity(), 16384u) << "the table should have grown";
    }
    table.clear();
    EXPECT_EQ(0u, table.size());
    for (uint32_t p = 0; p < table.capacity(); ++p)
        EXPECT_EQ(0u, table.at(p).head);
}

TEST(DiscreteTable, GrowingOutOfALargeTableKeepsEverySlot)
{
    // The table doubles from 2^18 slots (a block of its own, let go while it
    // is copied) to 2^19; hashes spread over every home, some runs wrapping.
    DiscreteTable table;
    const uint32_t count = 230000;
    auto hashOf = [](uint32_t head) { return head * 2654435761u; };
    for (uint32_t head = 1; head <= count; ++head) {
        table.reserve();
        table.insert(hashOf(head), head);
    }
    ASSERT_EQ(1u << 19, table.capacity());
    ASSERT_EQ(count, table.size());
    uint32_t lost = 0;
    for (uint32_t head = 1; head <= count; ++head)
        lost += lookUp(table, hashOf(head), head) == UINT32_MAX;
    EXPECT_EQ(0u, lost);
}

TEST(EntryPoolTest, NumbersAreReusedAndRecordsStayApartAcrossChunks)
{
    EntryPool pool(12, 8);
    std::set<uint32_t> numbers;
    std::set<unsigned char*> records;
    // Beyond the first three chunks (1024, 2048 and 4096 records).
    for (int k = 0; k < 8000; ++k) {
        const uint32_t n = pool.allocate();
        ASSERT_NE(EntryPool::NONE, n);
        EXPECT_TRUE(numbers.insert(n).second);
        unsigned char* r = pool.at(n);
        EXPECT_TRUE(records.insert(r).second);
        for (int b = 0; b < 12; ++b)
            ASSERT_EQ(0, r[b]) << "a record never used reads zero";
        std::memcpy(r, &n, sizeof n);
    }
    for (uint32_t n : numbers) {
        uint32_t stored;
        std::memcpy(&stored, pool.at(n), sizeof stored);
        ASSERT_EQ(n, stored) << "a record moved or overlaps another";
    }
    EXPECT_EQ(8001u, pool.end());
    pool.free(17);
    pool.free(5000);
    EXPECT_EQ(5000u, pool.allocate()) << "the last freed record first";
    EXPECT_EQ(17u, pool.allocate());
    EXPECT_EQ(8001u, pool.allocate());
}
