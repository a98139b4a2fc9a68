// Passed lists: filtering successors by the stored zones without storing,
// storing explicitly with add, convex hulls, hash bits, and the exact list
// against a brute-force oracle of the zones added.
#include <gtest/gtest.h>

#include <random>

#include "model/errors.h"
#include "search/passed_list.h"
#include "search/search_model.h"
#include "search/store_fixture.h"

using namespace storetest;

namespace {

// The list is declared last and so destroyed first, while the system and the sink it refers to
// still exist.
template <typename List>
struct PassedTest {
    StoreSystem sys;
    searchtest::RecordingSink sink;
    List list;

    explicit PassedTest(bool compact = false)
    {
        // This pointer ends with the constructor, so the list has to keep the store alive itself.
        // The store and the sink are both set before prepare().
        base::Pointer<CSS> css(new CSS(sys.system(), compact));
        list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
        list.setSink(&sink);
        list.prepare();
    }
    // The state is given away: it goes on to the sink or is dropped by the list, so nothing is
    // released here.
    bool put(SymbolicState* s)
    {
        Successor record(s, nullptr);
        return list.tryPut(&record);
    }
    void add(SymbolicState* s)
    {
        // Unlike tryPut, add() leaves the state with the caller, which must release it.
        list.add(s);
        SymbolicState::release(s);
    }
    /// The stored zones of one discrete part.
    std::vector<dbm::dbm_t> stored(size_t location, int32_t value)
    {
        std::vector<dbm::dbm_t> zones;
        CSS* css = list.getStore();
        CSS::Iterator it = css->first(CSS::everyIndex());
        CSS::NoTrailer* entry;
        // One scratch state is loaded again for each entry, so the zone is copied out before the
        // next load overwrites it.
        SymbolicState* s = SymbolicState::allocate(sys.system());
        while (css->next(it, entry)) {
            css->loadEntry(entry, s);
            if (s->getLocationOf(0) == sys.process[location] && s->getVariableValues()[0] == value)
                zones.push_back(s->getZone().front());
        }
        SymbolicState::release(s);
        return zones;
    }
};

}  // namespace

TEST(CSSPassedList, FiltersByStoredZonesWithoutStoring)
{
    PassedTest<CSSPassedList> t;
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 2)})));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 2)}))) << "tryPut stores nothing";
    EXPECT_EQ(0u, t.list.getStore()->size());
    t.add(t.sys.state(0, 1, {t.sys.box(0, 2)}));
    // Both boxes lie inside the stored box (0, 2), so no zone is left and the state is dropped
    // whole.
    EXPECT_FALSE(t.put(t.sys.state(0, 1, {t.sys.box(1, 2), t.sys.box(0, 0)})));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(1, 2), t.sys.box(3, 4)})));
    // The two puts before the add and the last one reached the sink; the dropped one did not. Of
    // the last state only box (3, 4) went on, since (1, 2) was covered.
    ASSERT_EQ(3u, t.sink.states.size());
    ASSERT_EQ(1u, t.sink.states[2]->getZone().size());
    EXPECT_TRUE(t.sink.states[2]->getZone().front().equalsZone(t.sys.box(3, 4)));
    // A zone that includes the stored one passes, and the stored one stays.
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 3)})));
    EXPECT_EQ(1u, t.list.getStore()->size());
    EXPECT_TRUE(t.put(t.sys.state(1, 1, {t.sys.box(0, 0)}))) << "another discrete part";
}

TEST(CSSPassedList, AddReplacesDominatedZonesAndSkipsCoveredOnes)
{
    // The scope is declared before the list, so the cost criterion stays in force until the list
    // has been destroyed.
    CriterionScope scope(&metaCost);
    PassedTest<CSSPassedList> t;
    t.add(t.sys.state(0, 1, {t.sys.box(1, 2)}, 5));
    // At equal cost 5 the box (0, 3) includes (1, 2) and takes its place, leaving one zone.
    t.add(t.sys.state(0, 1, {t.sys.box(0, 3)}, 5));
    std::vector<dbm::dbm_t> zones = t.stored(0, 1);
    ASSERT_EQ(1u, zones.size());
    EXPECT_TRUE(zones[0].equalsZone(t.sys.box(0, 3)));
    t.add(t.sys.state(0, 1, {t.sys.box(0, 1)}, 5));
    EXPECT_EQ(1u, t.stored(0, 1).size()) << "a covered state adds nothing";
    t.add(t.sys.state(0, 1, {t.sys.box(0, 1)}, 4));
    EXPECT_EQ(2u, t.stored(0, 1).size()) << "a cheaper included state is stored";
    // Box (0, 6) includes both stored boxes, but its cost 6 is above their 5 and 4. It is not
    // covered either, so it becomes the third entry.
    t.add(t.sys.state(0, 1, {t.sys.box(0, 6)}, 6));
    EXPECT_EQ(3u, t.stored(0, 1).size()) << "a dearer including state removes nothing";
    t.list.clear();
    EXPECT_EQ(0u, t.list.getStore()->size());
}

TEST(CSSPassedList, ListsSharingAStoreSeeOnlyTheirOwnIndex)
{
    StoreSystem sys;
    base::Pointer<CSS> css(new CSS(sys.system(), false));
    CSSPassedList a, b;
    a.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
    b.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
    // Each list gets its own index when it is given the store, and that index keeps their entries
    // apart.
    EXPECT_NE(a.getIndex(), b.getIndex());
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 2)});
    a.add(s);
    searchtest::RecordingSink sink;
    b.setSink(&sink);
    Successor record(s, nullptr);
    // The same state is still usable after a.add(), and b lets it through although a has stored an
    // equal one.
    EXPECT_TRUE(b.tryPut(&record));
    a.clear();
    // The store is empty after clearing a alone, because b only filtered and stored nothing.
    EXPECT_EQ(0u, css->size());
}

TEST(CHPassedList, WidensToTheHullOfBoth)
{
    PassedTest<CHPassedList> t;
    t.add(t.sys.state(0, 1, {t.sys.box(1, 2), t.sys.box(4, 5)}));
    std::vector<dbm::dbm_t> zones = t.stored(0, 1);
    ASSERT_EQ(1u, zones.size());
    // The hull of (1, 2) and (4, 5) also takes in the gap between them, giving the single box (1,
    // 5).
    EXPECT_TRUE(zones[0].equalsZone(t.sys.box(1, 5)));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(6, 7)})));
    // What goes on is the hull of the stored box and the new one, (1, 5) with (6, 7), not the
    // state as it was put in.
    EXPECT_TRUE(t.sink.states.back()->getZone().front().equalsZone(t.sys.box(1, 7)));
    EXPECT_FALSE(t.put(t.sys.state(0, 1, {t.sys.box(2, 3)})));
    EXPECT_TRUE(t.put(t.sys.state(0, 1, {t.sys.box(0, 9)})));
    EXPECT_TRUE(t.sink.states.back()->getZone().front().equalsZone(t.sys.box(0, 9)));
    t.add(t.sys.state(0, 1, {t.sys.box(7, 8)}));
    zones = t.stored(0, 1);
    ASSERT_EQ(1u, zones.size());
    // The hull is built from the stored (1, 5) and (7, 8). Had the earlier put of (0, 9) been
    // stored, the result would reach from 0 to 9.
    EXPECT_TRUE(zones[0].equalsZone(t.sys.box(1, 8)));
}

TEST(BitStatePassedList, BitsComeFromTheTopOfTheHash)
{
    StoreSystem sys;
    SymbolicState* s = sys.state(1, 3, {sys.box(0, 2)});
    // The hashes are chained: the locations seed the variables, and those seed the zone, so equal
    // zones in different discrete parts can get different bits.
    const uint32_t h = hashVariables(*s, hashLocations(*s));
    const uint32_t hz = hashZone(s->getZone().front(), h);
    struct Case {
        int32_t asked, bits;
        uint32_t bit;
    };
    // With b bits the position is the hash shifted right by 32 - b. Asking for 3 is raised to 5,
    // so the shift is 27; 16 gives a shift of 16, and 32 keeps the whole hash.
    for (Case c : {Case{32, 32, hz}, Case{3, 5, hz >> 27}, Case{16, 16, hz >> 16}}) {
        BitStatePassedList list;
        list.setProperty(&pipeline::key::PASSEDSIZE, &c.asked);
        EXPECT_EQ(c.bits, list.getHashBits());
        EXPECT_EQ(c.bit, list.bitOf(s->getZone().front(), h)) << "asked " << c.asked;
    }
    SymbolicState::release(s);
}

TEST(BitStatePassedList, CollidingZonesCountAsPassed)
{
    StoreSystem sys;
    BitStatePassedList list;
    const int32_t five = 5;
    // Five bits give 2^5 = 32 positions, few enough for collisions to be expected.
    list.setProperty(&pipeline::key::PASSEDSIZE, &five);
    searchtest::RecordingSink sink;
    list.setSink(&sink);
    SymbolicState* first = sys.state(0, 0, {sys.box(0, 0)});
    EXPECT_THROW(list.add(first), Bug) << "no bits before prepare";
    list.prepare();
    list.add(first);
    Successor again(first, nullptr);
    // The state is still the caller's after the failed and the successful add(), and this tryPut
    // then takes it over.
    EXPECT_FALSE(list.tryPut(&again)) << "its own bit is set";
    // 33 other zones in 32 bits: one of them collides without being stored.
    int dropped = 0;
    for (int k = 1; k <= 33; ++k) {
        Successor record(sys.state(0, 0, {sys.box(k, k)}), nullptr);
        dropped += list.tryPut(&record) ? 0 : 1;
    }
    EXPECT_GE(dropped, 1);
    list.clear();
    Successor fresh(sys.state(0, 0, {sys.box(0, 0)}), nullptr);
    EXPECT_TRUE(list.tryPut(&fresh));
}

TEST(CSSPassedList, AgreesWithABruteForceOracle)
{
    for (bool compact : {false, true}) {
        PassedTest<CSSPassedList> t(compact);
        // The seeds are fixed, so each run repeats the same steps and a reported step number can
        // be reproduced.
        std::mt19937 random(compact ? 7 : 3);
        auto pick = [&](int n) { return int(random() % unsigned(n)); };
        auto randomZone = [&]() {
            const int xlo = pick(4), ylo = pick(4);
            const int xhi = pick(3) == 0 ? OPEN : xlo + pick(3);
            const int yhi = pick(3) == 0 ? OPEN : ylo + pick(3);
            // The limit on x - y is never below xlo - ylo, so the corner (xlo, ylo) always
            // satisfies it and the zone cannot be empty.
            const int diagonal = pick(2) == 0 ? OPEN : xlo - ylo + pick(3);
            return t.sys.box(xlo, xhi, ylo, yhi, diagonal);
        };
        // The zones added per discrete part (location 0 or 1, v 0 or 1).
        std::vector<dbm::dbm_t> added[2][2];
        const auto points = gridPoints();
        for (int step = 0; step < 150; ++step) {
            const int l = pick(2), v = pick(2);
            std::vector<dbm::dbm_t> zones{randomZone()};
            if (pick(3) == 0) {
                const dbm::dbm_t second = randomZone();
                // A second zone joins only if neither includes the other, so the state keeps both
                // and the comparison by position below stays meaningful.
                if (!second.includedIn(zones[0]) && !zones[0].includedIn(second))
                    zones.push_back(second);
            }
            if (pick(2) == 0) {
                // Filtering: exactly the zones included in no single stored zone go on.
                const std::vector<dbm::dbm_t> stored = t.stored(size_t(l), v);
                std::vector<dbm::dbm_t> expected;
                for (const dbm::dbm_t& z : zones) {
                    bool covered = false;
                    for (const dbm::dbm_t& s : stored)
                        covered = covered || z.includedIn(s);
                    if (!covered)
                        expected.push_back(z);
                }
                const size_t before = t.sink.states.size();
                EXPECT_EQ(!expected.empty(), t.put(t.sys.state(size_t(l), v, zones)));
                if (!expected.empty()) {
                    ASSERT_EQ(before + 1, t.sink.states.size());
                    const std::vector<dbm::dbm_t> passed = zonesOf(t.sink.states.back()->getZone());
                    ASSERT_EQ(expected.size(), passed.size()) << "step " << step;
                    // The surviving zones are expected in the order in which they were given, so
                    // they are compared index by index.
                    for (size_t k = 0; k < passed.size(); ++k)
                        EXPECT_TRUE(passed[k].equalsZone(expected[k])) << "step " << step;
                }
                continue;
            }
            t.add(t.sys.state(size_t(l), v, zones));
            for (const dbm::dbm_t& z : zones)
                added[l][v].push_back(z);
            // The stored zones cover exactly what was added, with no zone inside another.
            const std::vector<dbm::dbm_t> stored = t.stored(size_t(l), v);
            // The oracle keeps every added zone, even covered ones, so the stored zones can be
            // fewer; only the points they hold must agree.
            for (const auto& p : points)
                ASSERT_EQ(holds(added[l][v], p), holds(stored, p))
                    << "step " << step << " at (" << p[1] << ", " << p[2] << ")";
            // Equal zones include each other, so this also catches a zone stored twice.
            for (size_t i = 0; i < stored.size(); ++i)
                for (size_t j = 0; j < stored.size(); ++j)
                    EXPECT_TRUE(i == j || !stored[i].includedIn(stored[j])) << "step " << step;
        }
        // The list is the store's only user, so the total has to match the count under its own
        // index.
        EXPECT_EQ(t.list.getStore()->size(), t.list.getStore()->getCount(t.list.getIndex()));
    }
}
