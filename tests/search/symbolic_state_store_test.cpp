// The symbolic-state store: indices and counts, held entries, lookups by
// discrete part, inclusion elimination in both directions with costs,
// merging of exactly uniting zones, and loading entries back into states;
// location vectors of systems of many shapes against a reference set.
#include <map>
#include <optional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "model/errors.h"
#include "search/local_bounds.h"
#include "dbm/zone_oracle.h"
#include "search/store_fixture.h"
#include "search/symbolic_state_store.h"

using namespace storetest;

namespace {

struct Trailer {
    int32_t word;  // the room the store leaves behind an entry
};

class StoreTest : public ::testing::TestWithParam<bool> {
protected:
    StoreSystem sys;
    base::Pointer<CSS> css{new CSS(sys.system(), GetParam())};

    /// Stores the state's zones under index, letting go of the holds.
    void put(SymbolicState* s, uint32_t index)
    {
        CSS::Handle key(s);
        for (const dbm::dbm_t& z : s->getZone()) {
            Trailer* t = nullptr;
            css->add(key, z, index, t);
            css->releaseHold(t);
        }
        SymbolicState::release(s);
    }

    /// The trailers of the entries of one index, by table walk.
    std::vector<Trailer*> entries(uint32_t index)
    {
        CSS::IndexSet set{index};
        std::vector<Trailer*> found;
        CSS::Iterator it = css->first(set);
        Trailer* t;
        while (css->next(it, t))
            found.push_back(t);
        return found;
    }
};

INSTANTIATE_TEST_SUITE_P(Plain, StoreTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Compact, StoreTest, ::testing::Values(true));

}  // namespace

TEST_P(StoreTest, IndicesAreFreshAndCountEntries)
{
    const uint32_t a = css->newIndex();
    const uint32_t b = css->newIndex();
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    put(sys.state(0, 1, {sys.box(0, 1), sys.box(2, 3)}), a);
    put(sys.state(1, 1, {sys.box(0, 1)}), b);
    EXPECT_EQ(2u, css->getCount(a));
    EXPECT_EQ(1u, css->getCount(b));
    EXPECT_EQ(0u, css->getCount(0));
    EXPECT_EQ(3u, css->size());

    css->relabel(CSS::IndexSet{}, 0);  // the empty set matches nothing here
    EXPECT_EQ(3u, css->size());
    css->relabel(CSS::IndexSet{a}, b);
    EXPECT_EQ(0u, css->getCount(a));
    EXPECT_EQ(3u, css->getCount(b));
    EXPECT_EQ(3u, entries(b).size());
    css->relabel(CSS::IndexSet{b}, 0);
    EXPECT_EQ(0u, css->size());
    EXPECT_EQ(0u, css->getCount(b));
}

TEST_P(StoreTest, AddUnderIndexZeroStoresNothing)
{
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 1)});
    Trailer marker{};
    Trailer* out = &marker;
    css->add(CSS::Handle(s), s->getZone().front(), 0, out);
    EXPECT_EQ(&marker, out);
    EXPECT_EQ(0u, css->size());
    SymbolicState::release(s);
}

TEST_P(StoreTest, RemovedHeldEntryKeepsItsMemoryUntilReleased)
{
    const uint32_t index = css->newIndex();
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 1)});
    CSS::Handle key(s);
    Trailer* t = nullptr;
    css->add(key, s->getZone().front(), index, t);
    t->word = 7;
    EXPECT_TRUE(CSS::isHeld(t));
    css->moveEntry(t, 0);
    EXPECT_EQ(0u, CSS::indexOf(t));
    EXPECT_EQ(7, t->word) << "the holder's trailer must stay readable";
    EXPECT_EQ(0u, css->getCount(index));
    EXPECT_FALSE(css->findEntry(key, CSS::everyIndex()).hasEntry());
    css->releaseHold(t);  // frees it: the next entry reuses the block
    Trailer* again = nullptr;
    css->add(key, s->getZone().front(), index, again);
    EXPECT_EQ(t, again);
    css->releaseHold(again);
    SymbolicState::release(s);
}

TEST_P(StoreTest, LookupsFindTheDiscretePartInTheIndexSet)
{
    const uint32_t a = css->newIndex();
    const uint32_t b = css->newIndex();
    put(sys.state(0, 1, {sys.box(0, 1), sys.box(2, 3)}, 5), a);
    put(sys.state(0, 1, {sys.box(4, 5)}, 6), b);  // other meta value: same discrete part
    put(sys.state(0, 2, {sys.box(0, 1)}), a);
    put(sys.state(1, 1, {sys.box(0, 1)}), a);

    SymbolicState* probe = sys.state(0, 1, {sys.box(0, 0)});
    CSS::Handle key(probe);
    auto count = [&](const CSS::IndexSet& set) {
        int n = 0;
        CSS::CanvasIterator it = css->findEntry(key, set);
        Trailer* t;
        while (css->next(it, t)) {
            EXPECT_TRUE(css->contains(key, t));
            ++n;
        }
        return n;
    };
    EXPECT_EQ(3, count(CSS::everyIndex()));
    EXPECT_EQ(2, count(CSS::IndexSet{a}));
    EXPECT_EQ(1, count(CSS::IndexSet{b}));
    EXPECT_EQ(0, count(CSS::IndexSet{99}));
    // An entry of another discrete part is not contained under this key.
    SymbolicState* other = sys.state(1, 1, {sys.box(0, 0)});
    CSS::CanvasIterator it = css->findEntry(CSS::Handle(other), CSS::everyIndex());
    Trailer* t;
    ASSERT_TRUE(css->next(it, t));
    EXPECT_FALSE(css->contains(key, t));
    SymbolicState::release(other);
    SymbolicState::release(probe);
}

TEST_P(StoreTest, CoveredStateIsReportedAndItsFederationEmptied)
{
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(0, 3), sys.box(5, 8)}), index);
    SymbolicState* s = sys.state(0, 1, {sys.box(1, 2), sys.box(6, 7), sys.box(5, 8)});
    EXPECT_TRUE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_TRUE(s->getZone().isEmpty());
    EXPECT_EQ(2u, css->getCount(index));
    SymbolicState::release(s);
}

TEST_P(StoreTest, EliminationWorksInBothDirections)
{
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(1, 2), sys.box(5, 6)}), index);
    // x in [0,3] includes the first stored zone; [5,6] is covered; [8,9] is new.
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 3), sys.box(5, 6), sys.box(8, 9)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_EQ(2u, s->getZone().size());
    for (const dbm::dbm_t& z : s->getZone())
        EXPECT_FALSE(z.equalsZone(sys.box(5, 6)));
    EXPECT_EQ(1u, css->getCount(index)) << "the dominated stored zone must go";
    // With an empty removable set nothing stored goes.
    SymbolicState* t = sys.state(0, 1, {sys.box(4, 7)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(t), t->getZone(), CSS::IndexSet{}, set, set));
    EXPECT_EQ(1u, css->getCount(index));
    EXPECT_EQ(1u, t->getZone().size());
    SymbolicState::release(s);
    SymbolicState::release(t);
}

TEST_P(StoreTest, TheLowerUpperAbstractionCoversOnlyWhenSwitchedOn)
{
    // The store system's locations bound no clock: under the abstraction any
    // zone covers any other, and without it only inclusion does.
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(0, 1)}), index);
    SymbolicState* s = sys.state(0, 1, {sys.box(5, 6)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_EQ(1u, s->getZone().size());
    LocalBounds bounds(*sys.system(), ExtrapolationInfo());
    css->setLowerUpperSubsumption(&bounds);
    EXPECT_TRUE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_TRUE(s->getZone().isEmpty());
    SymbolicState* other = sys.state(1, 1, {sys.box(5, 6)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(other), other->getZone(), set, set, set))
        << "only zones of the same discrete part";
    css->setLowerUpperSubsumption(nullptr);
    SymbolicState::release(s);
    SymbolicState::release(other);
}

TEST_P(StoreTest, AStoredZoneInTheAbstractionOfANewOneGoes)
{
    // x is bounded by 2 from below and above, y not at all: above 2 the value
    // of x no longer matters, and y never does. x in [3,4] lies in the
    // abstraction of x in [1,6], y >= 1, which itself reaches x = 1.
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(3, 4)}), index);
    ExtrapolationInfo info;
    info.raiseLowerBound(1, 2);
    info.raiseUpperBound(1, 2);
    LocalBounds bounds(*sys.system(), info);
    css->setLowerUpperSubsumption(&bounds);
    SymbolicState* s = sys.state(0, 1, {sys.box(1, 6, 1)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_EQ(1u, s->getZone().size()) << "the new zone reaches what the stored one does not";
    EXPECT_EQ(0u, css->getCount(index)) << "the stored zone reaches nothing the new one does not";
    css->setLowerUpperSubsumption(nullptr);
    SymbolicState::release(s);
}

TEST_P(StoreTest, AZoneInTheUnionOfStoredZonesIsCoveredUnderTheAbstraction)
{
    // Bounds of 10 on both clocks: no zone here lies in the abstraction of
    // another, but x in [1,4] lies in the union of x in [0,3] and [2,5].
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(0, 3), sys.box(2, 5)}), index);
    put(sys.state(0, 1, {sys.box(7, 8)}), index);
    ExtrapolationInfo info;
    for (int32_t clock : {1, 2}) {
        info.raiseLowerBound(clock, 10);
        info.raiseUpperBound(clock, 10);
    }
    LocalBounds bounds(*sys.system(), info);
    SymbolicState* inside = sys.state(0, 1, {sys.box(1, 4)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(inside), inside->getZone(), set, set, set))
        << "only searches under the abstraction test unions";
    css->setLowerUpperSubsumption(&bounds);
    EXPECT_TRUE(css->eliminate(CSS::Handle(inside), inside->getZone(), set, set, set));
    // A zone reaching past the union keeps all of itself, and the store is unchanged.
    SymbolicState* across = sys.state(0, 1, {sys.box(2, 6, 1)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(across), across->getZone(), set, set, set));
    ASSERT_EQ(1u, across->getZone().size());
    EXPECT_TRUE(across->getZone().front().equalsZone(sys.box(2, 6, 1)));
    EXPECT_EQ(3u, css->getCount(index));
    SymbolicState* other = sys.state(1, 1, {sys.box(1, 4)});
    EXPECT_FALSE(css->eliminate(CSS::Handle(other), other->getZone(), set, set, set))
        << "only zones of the same discrete part";
    // A stored zone is covered by the others together, never by itself.
    put(sys.state(0, 1, {sys.box(1, 4)}), index);
    struct Stored {
        int32_t xlo, xhi;
        bool covered;
    };
    for (const Stored& c : {Stored{1, 4, true}, Stored{0, 3, false}, Stored{2, 5, false}, Stored{7, 8, false}}) {
        Trailer* found = nullptr;
        for (Trailer* t : entries(index)) {
            dbm::dbm_t zone;
            css->loadZone(t, zone);
            if (zone.equalsZone(sys.box(c.xlo, c.xhi)))
                found = t;
        }
        ASSERT_NE(nullptr, found) << c.xlo;
        EXPECT_EQ(c.covered, css->coveredByOthers(found, set)) << "x in [" << c.xlo << "," << c.xhi << "]";
        css->setLowerUpperSubsumption(nullptr);
        EXPECT_FALSE(css->coveredByOthers(found, set)) << "only under the abstraction";
        css->setLowerUpperSubsumption(&bounds);
    }
    css->setLowerUpperSubsumption(nullptr);
    for (SymbolicState* s : {inside, across, other})
        SymbolicState::release(s);
}

TEST_P(StoreTest, ADominatingZoneAnswersOneWithoutLookingFurther)
{
    const uint32_t index = css->newIndex();
    put(sys.state(0, 1, {sys.box(1, 2)}), index);
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 3), sys.box(1, 1)});
    CSS::CanvasIterator it = css->findEntry(CSS::Handle(s), CSS::everyIndex());
    Trailer* e;
    ASSERT_TRUE(css->next(it, e));
    EXPECT_EQ(1, css->relateAndEliminate(s->getZone(), 0, e));
    EXPECT_EQ(2u, s->getZone().size()) << "the included second zone is not examined";
    SymbolicState::release(s);
}

TEST_P(StoreTest, CostsDecideBetweenIncludedZones)
{
    struct Case {
        int32_t xlo, xhi, cost;
        bool covered;
        uint32_t storedAfter;
    };
    const Case cases[] = {
        {1, 2, 10, true, 1},   // included at the same cost
        {1, 2, 11, true, 1},   // included, dearer
        {1, 2, 9, false, 1},   // included but cheaper: kept, nothing removed
        {0, 5, 9, false, 0},   // equal and cheaper: the stored one goes
        {0, 5, 10, true, 1},   // equal at the same cost
        {0, 6, 10, false, 0},  // includes it at the same cost
        {0, 6, 11, false, 1},  // includes it but dearer: both stay
    };
    // A store made for searches without a criterion keeps costs apart from
    // its records.
    for (const bool criterionFirst : {true, false}) {
        std::optional<CriterionScope> scope;
        if (criterionFirst)
            scope.emplace(&metaCost);
        css = new CSS(sys.system(), GetParam(), criterionFirst);
        if (!criterionFirst)
            scope.emplace(&metaCost);
        const uint32_t index = css->newIndex();
        CSS::IndexSet set{index};
        put(sys.state(0, 1, {sys.box(0, 5)}, 10), index);
        EXPECT_EQ(10, css->costOf(entries(index).at(0)));
        for (const Case& c : cases) {
            SymbolicState* s = sys.state(0, 1, {sys.box(c.xlo, c.xhi)}, c.cost);
            const std::string what = "x in [" + std::to_string(c.xlo) + "," + std::to_string(c.xhi) + "] at cost " +
                                     std::to_string(c.cost) + (criterionFirst ? "" : ", criterion installed later");
            EXPECT_EQ(c.covered, css->eliminate(CSS::Handle(s), s->getZone(), set, set, set)) << what;
            EXPECT_EQ(c.storedAfter, css->getCount(index)) << what;
            SymbolicState::release(s);
            if (css->getCount(index) == 0)
                put(sys.state(0, 1, {sys.box(0, 5)}, 10), index);
        }
    }
}

TEST_P(StoreTest, WithoutCriterionCostsAreZeroAndInclusionDecides)
{
    const uint32_t index = css->newIndex();
    CSS::IndexSet set{index};
    put(sys.state(0, 1, {sys.box(0, 5)}, 10), index);
    SymbolicState* s = sys.state(0, 1, {sys.box(1, 2)}, 3);
    EXPECT_TRUE(css->eliminate(CSS::Handle(s), s->getZone(), set, set, set));
    EXPECT_EQ(0, css->costOf(entries(index).at(0)));
    SymbolicState::release(s);
}

TEST_P(StoreTest, MergingUnitesExactlyAndOnlyEqualMetaValues)
{
    const uint32_t index = css->newIndex();
    auto add = [&](const dbm::dbm_t& z, int32_t meta) {
        SymbolicState* s = sys.state(0, 1, {z}, meta);
        Trailer* t = nullptr;
        css->add(CSS::Handle(s), z, index, t);
        css->mergeEntry(t, nullptr);
        SymbolicState::release(s);
        return t;
    };
    Trailer* a = add(sys.box(0, 2), 1);
    Trailer* b = add(sys.box(1, 3), 2);  // would unite, but other meta values
    EXPECT_EQ(2u, css->getCount(index));
    Trailer* c = add(sys.box(1, 3), 1);  // unites with a: x <= 3
    EXPECT_EQ(2u, css->getCount(index));
    EXPECT_EQ(0u, CSS::indexOf(a));
    EXPECT_EQ(index, CSS::indexOf(c));
    EXPECT_TRUE(CSS::isMerged(c));
    dbm::dbm_t zone;
    css->loadZone(c, zone);
    EXPECT_TRUE(zone.equalsZone(sys.box(0, 3)));
    Trailer* d = add(sys.box(5, 6), 1);  // a gap: no union
    EXPECT_EQ(3u, css->getCount(index));
    Trailer* e = add(sys.box(1, 2), 1);  // inside the merged zone: removed at once
    EXPECT_EQ(0u, CSS::indexOf(e));
    EXPECT_EQ(3u, css->getCount(index));
    for (Trailer* t : {a, b, c, d, e})
        css->releaseHold(t);
}

// Merging, as the lists do it (a new zone merged with the waiting ones of
// its discrete part, an explored one with the passed ones once it moves
// there), keeps the union of each part's zones as the zones put, and leaves
// no two zones of a part and index whose union is convex: none is missed,
// and none is made of a union that is not convex (which would add points).
// Points of steps 1/3 tell such unions of zones of two clocks apart.
TEST_P(StoreTest, MergingKeepsTheUnionAndLeavesNoPairThatUnites)
{
    zone_oracle::Generator gen(GetParam() ? 4651 : 4652);
    const uint32_t waiting = css->newIndex(), passed = css->newIndex();
    const CSS::IndexSet both{waiting, passed};
    constexpr int TOP = 3;
    struct Part {
        size_t location;
        int32_t value;
        std::vector<zone_oracle::Matrix> put;
        std::vector<Trailer*> entries;  // held, so that a removed one still reads index 0
    };
    std::vector<Part> parts{{0, 0, {}, {}}, {1, 0, {}, {}}, {2, 5, {}, {}}};
    auto matrixOf = [](const dbm::dbm_t& z) { return zone_oracle::Matrix(z.getMatrix(), z.getMatrix() + 9); };
    auto check = [&](const Part& part, int round) {
        std::vector<zone_oracle::Matrix> byIndex[2];
        for (Trailer* t : part.entries) {
            if (CSS::indexOf(t) == 0) continue;
            dbm::dbm_t z;
            css->loadZone(t, z);
            byIndex[CSS::indexOf(t) == passed].push_back(matrixOf(z));
        }
        auto holds = [](const std::vector<zone_oracle::Matrix>& zones, const std::vector<int64_t>& p) {
            return std::any_of(zones.begin(), zones.end(),
                               [&](const zone_oracle::Matrix& m) { return zone_oracle::holdsScaled(m, 3, p, 3, 2); });
        };
        std::vector<zone_oracle::Matrix> stored = byIndex[0];
        stored.insert(stored.end(), byIndex[1].begin(), byIndex[1].end());
        for (int64_t x = 0; x <= 3 * (2 * TOP + 2); ++x)
            for (int64_t y = 0; y <= 3 * (2 * TOP + 2); ++y) {
                const std::vector<int64_t> p{0, x, y};
                ASSERT_EQ(holds(part.put, p), holds(stored, p))
                    << "round " << round << ": the stored zones hold x = " << x << "/3, y = " << y << "/3 "
                    << (holds(stored, p) ? "not put" : "put but lost");
            }
        for (const auto& zones : byIndex)
            for (size_t p = 0; p < zones.size(); ++p)
                for (size_t q = p + 1; q < zones.size(); ++q)
                    ASSERT_FALSE(zone_oracle::unionConvexOnGrid(zones[p], zones[q], 3, 2 * TOP + 2))
                        << "round " << round << ": a pair left unmerged" << zone_oracle::show(zones[p], 3)
                        << zone_oracle::show(zones[q], 3);
    };
    for (int round = 0; round < 300; ++round) {
        Part& part = parts[size_t(gen.range(0, 2))];
        std::vector<Trailer*> waitingEntries;
        for (Trailer* t : part.entries)
            if (CSS::indexOf(t) == waiting)
                waitingEntries.push_back(t);
        if (waitingEntries.empty() || gen.range(0, 2) > 0) {
            zone_oracle::Matrix a, b;
            gen.unionCase(3, TOP, gen.coin(), a, b);
            dbm::dbm_t zone(3);
            zone.assignMatrix(a.data(), 3);
            SymbolicState* s = sys.state(part.location, part.value, {zone});
            Trailer* t = nullptr;
            css->add(CSS::Handle(s), zone, waiting, t);
            css->mergeEntry(t, &zone, &both);
            SymbolicState::release(s);
            part.put.push_back(a);
            part.entries.push_back(t);
        } else {
            Trailer* t = waitingEntries[size_t(gen.range(0, int(waitingEntries.size()) - 1))];
            css->moveEntry(t, passed, &both);
            css->mergeEntry(t, nullptr, &both);
        }
        check(part, round);
        if (HasFatalFailure())
            return;
    }
    int merged = 0, gone = 0;
    for (Part& part : parts)
        for (Trailer* t : part.entries) {
            merged += CSS::isMerged(t) && CSS::indexOf(t) != 0;
            gone += CSS::indexOf(t) == 0;
            css->releaseHold(t);
        }
    EXPECT_GT(merged, 3) << "the zones put merge";
    EXPECT_GT(gone, 100) << "into others";
}

TEST_P(StoreTest, LoadingRestoresTheStateAndDroppedMetaReadsZero)
{
    const uint32_t index = css->newIndex();
    SymbolicState* s = sys.state(2, 7, {sys.box(1, 4, 2, OPEN, 1)}, 42);
    Trailer* t = nullptr;
    css->add(CSS::Handle(s), s->getZone().front(), index, t);
    SymbolicState* loaded = sys.state(0, 0, {sys.box(0, 0)}, 13);
    css->loadEntry(t, loaded);
    EXPECT_EQ("C/7", discrete(loaded));
    EXPECT_EQ(42, loaded->getMetaValues()[0]);
    ASSERT_EQ(1u, loaded->getZone().size());
    EXPECT_TRUE(loaded->getZone().front().equalsZone(s->getZone().front()));

    css->releaseMeta(t);
    loaded->getMetaValues()[0] = 13;
    css->loadEntry(t, loaded);
    EXPECT_EQ(0, loaded->getMetaValues()[0]) << "dropped meta values must not leave stale ones";
    css->releaseHold(t);
    SymbolicState::release(loaded);
    SymbolicState::release(s);
}

TEST_P(StoreTest, HullWithEntryWidensToOneZone)
{
    const uint32_t index = css->newIndex();
    put(sys.state(0, 1, {sys.box(5, 6)}), index);
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 1), sys.box(2, 3)});
    CSS::CanvasIterator it = css->findEntry(CSS::Handle(s), CSS::everyIndex());
    Trailer* e;
    ASSERT_TRUE(css->next(it, e));
    css->hullWithEntry(s->getZone(), e);
    ASSERT_EQ(1u, s->getZone().size());
    EXPECT_TRUE(s->getZone().front().equalsZone(sys.box(0, 6)));
    SymbolicState::release(s);
}

TEST_P(StoreTest, UnknownIndicesAreRefused)
{
    SymbolicState* s = sys.state(0, 1, {sys.box(0, 1)});
    Trailer* t = nullptr;
    EXPECT_THROW(css->add(CSS::Handle(s), s->getZone().front(), 5, t), Bug);
    EXPECT_EQ(0u, css->size());
    SymbolicState::release(s);
}

namespace {

/// A system shape: processes of locations each (every fourth process has a
/// single location), with or without clocks and a meta variable. The shapes
/// put the location vector into one, two or three words of an entry, with
/// fields across word ends, or leave it to the discrete storage.
struct Shape {
    const char* name;
    size_t processes;
    size_t locations;
    bool clocks;
    bool meta;
};

const Shape SHAPES[] = {
    {"FewProcesses", 5, 7, true, true},
    {"FieldsAcrossOneWordEnd", 31, 6, true, false},
    {"FieldsAcrossTwoWordEnds", 40, 33, false, false},
    {"TooWideForTheEntry", 90, 9, false, false},
    {"TooWideBesideMetaValues", 30, 17, false, true},
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class StoreShapeTest : public ::testing::TestWithParam<std::tuple<Shape, bool>> {};

std::string shapeName(const ::testing::TestParamInfo<std::tuple<Shape, bool>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Compact" : "Plain");
}

INSTANTIATE_TEST_SUITE_P(Shapes, StoreShapeTest,
                         ::testing::Combine(::testing::ValuesIn(SHAPES), ::testing::Bool()), shapeName);

}  // namespace

TEST_P(StoreShapeTest, LookupsAndLoadsAgreeWithAReferenceSet)
{
    const Shape shape = std::get<0>(GetParam());
    const bool compact = std::get<1>(GetParam());
    modeltest::SystemBuilder builder;
    if (shape.clocks)
        builder.clock("x");
    builder.variable("v", 0, 3);
    if (shape.meta)
        builder.meta("m", 0, 9);
    std::vector<modeltest::ProcessHandle> processes;
    for (size_t p = 0; p < shape.processes; ++p) {
        std::vector<modeltest::LocationSpec> specs(p % 4 == 3 ? 1 : shape.locations);
        for (size_t l = 0; l < specs.size(); ++l)
            specs[l].name = "L" + std::to_string(l);
        processes.push_back(builder.process("P" + std::to_string(p), specs));
    }
    builder.finish();
    System* system = builder.system.get();
    base::Pointer<CSS> css(new CSS(system, compact));
    const uint32_t index = css->newIndex();
    const cindex_t dim = shape.clocks ? 2 : 1;

    // Discrete parts: location numbers per process, then v. Near neighbours
    // of stored parts (one location changed) are looked up as well.
    using Part = std::vector<int32_t>;
    std::mt19937 random(30);
    auto makeState = [&](const Part& part) {
        SymbolicState* s = SymbolicState::allocate(system);
        for (size_t p = 0; p < shape.processes; ++p)
            s->setLocation(uint32_t(p), processes[p][size_t(part[p])]);
        s->getVariableValues()[0] = part.back();
        if (shape.meta)
            s->getMetaValues()[0] = 7;
        s->setKeep(0);
        s->setTraceIndex(-1);
        dbm::dbm_t zone(dim);
        zone.makeUnconstrained();
        s->setZone(dbm::fed_t(zone));
        return s;
    };
    std::set<Part> reference;
    std::map<std::vector<int32_t>, Part> byIds;  // the stored parts by location ids and v
    Part part(shape.processes + 1);
    for (int round = 0; round < 600; ++round) {
        const int kind = reference.empty() ? 0 : round % 4;  // 0, 3 fresh, 1 stored, 2 a neighbour
        if (kind == 1 || kind == 2) {
            part = *std::next(reference.begin(), std::uniform_int_distribution<size_t>(0, reference.size() - 1)(random));
            const size_t p = std::uniform_int_distribution<size_t>(0, shape.processes - 1)(random);
            if (kind == 2)
                part[p] = std::uniform_int_distribution<int32_t>(0, int32_t(processes[p].locations.size()) - 1)(random);
        } else {
            for (size_t p = 0; p < shape.processes; ++p)
                part[p] = std::uniform_int_distribution<int32_t>(0, int32_t(processes[p].locations.size()) - 1)(random);
            part.back() = std::uniform_int_distribution<int32_t>(0, 3)(random);
        }
        SymbolicState* s = makeState(part);
        const CSS::Handle key(s);
        const bool found = css->findEntry(key, CSS::everyIndex()).hasEntry();
        ASSERT_EQ(reference.count(part) != 0, found) << "round " << round;
        if (!found && (kind != 2 || round % 8 == 2)) {
            int32_t* t = nullptr;
            css->add(key, s->getZone().front(), index, t);
            css->releaseHold(t);
            reference.insert(part);
            std::vector<int32_t> ids(s->getLocationIds(), s->getLocationIds() + shape.processes);
            ids.push_back(part.back());
            byIds[ids] = part;
        }
        SymbolicState::release(s);
    }
    ASSERT_EQ(reference.size(), css->getCount(index));

    // Every entry loads back into one stored part, each part once.
    std::set<Part> loaded;
    CSS::Iterator it = css->first(CSS::everyIndex());
    int32_t* t;
    SymbolicState* into = makeState(Part(shape.processes + 1, 0));
    while (css->next(it, t)) {
        css->loadEntry(t, into);
        std::vector<int32_t> ids(into->getLocationIds(), into->getLocationIds() + shape.processes);
        ids.push_back(into->getVariableValues()[0]);
        const auto stored = byIds.find(ids);
        ASSERT_NE(byIds.end(), stored);
        EXPECT_TRUE(loaded.insert(stored->second).second);
        EXPECT_TRUE(css->contains(CSS::Handle(into), t));
    }
    EXPECT_EQ(reference, loaded);
    SymbolicState::release(into);
}

namespace {

// Store layouts: with clocks (each record links to its part's next entry
// and keeps the part's hash); without clocks, where a part's further entries
// are kept beside the records and the hash is kept where handles leave room
// (with a variable) or else worked out again (locations alone).
struct StoreKind {
    const char* name;
    bool clocks;
    bool variable;
};

const StoreKind STORE_KINDS[] = {
    {"Clocks", true, true},
    {"NoClocks", false, false},
    {"NoClocksVariable", false, true},
};

void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

class StoreOperationsTest : public ::testing::TestWithParam<std::tuple<StoreKind, bool>> {};

INSTANTIATE_TEST_SUITE_P(Stores, StoreOperationsTest,
                         ::testing::Combine(::testing::ValuesIn(STORE_KINDS), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<StoreKind, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Compact" : "Plain");
                         });

}  // namespace

TEST_P(StoreOperationsTest, RandomOperationsAgreeWithAReference)
{
    const StoreKind kind = std::get<0>(GetParam());
    const bool clocks = kind.clocks;
    constexpr uint32_t PROCESSES = 5;
    modeltest::SystemBuilder builder;
    if (clocks)
        builder.clock("x");
    if (kind.variable)
        builder.variable("v", 0, 63);
    std::vector<modeltest::ProcessHandle> processes;
    for (uint32_t p = 0; p < PROCESSES; ++p) {
        std::vector<modeltest::LocationSpec> specs(8);
        for (size_t l = 0; l < specs.size(); ++l)
            specs[l].name = "L" + std::to_string(l);
        processes.push_back(builder.process("P" + std::to_string(p), specs));
    }
    builder.finish();
    System* system = builder.system.get();
    base::Pointer<CSS> css(new CSS(system, std::get<1>(GetParam())));
    const uint32_t a = css->newIndex(), b = css->newIndex();

    // A part is a number: the locations, three bits each, then v. Each
    // entry's trailer holds its serial number, which also picks its zone.
    const size_t parts = size_t(1) << (3 * PROCESSES + (kind.variable ? 6 : 0));
    auto makeState = [&](int32_t part, int32_t serial) {
        SymbolicState* s = SymbolicState::allocate(system);
        for (uint32_t p = 0; p < PROCESSES; ++p)
            s->setLocation(p, processes[p][size_t((part >> (3 * p)) & 7)]);
        if (kind.variable)
            s->getVariableValues()[0] = part >> (3 * PROCESSES);
        s->setKeep(0);
        s->setTraceIndex(-1);
        dbm::dbm_t zone(clocks ? 2 : 1);
        zone.makeUnconstrained();
        if (clocks) {
            zone.constrainOne(0, 1, dbm_raw_le(-(serial % 40)));
            zone.constrainOne(1, 0, dbm_raw_le(serial % 40 + 1));
        }
        s->setZone(dbm::fed_t(zone));
        return s;
    };
    struct Stored {
        int32_t part;
        uint32_t index;
        int32_t* trailer;
        bool held;
    };
    std::vector<Stored> live;
    std::vector<int32_t*> removedHeld;
    std::mt19937 random(41);
    auto draw = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    int32_t serial = 0;

    auto check = [&](int round, bool walk) {
        ASSERT_EQ(live.size(), css->size()) << "round " << round;
        uint32_t inA = 0;
        for (const Stored& s : live)
            inA += s.index == a;
        ASSERT_EQ(inA, css->getCount(a)) << "round " << round;
        ASSERT_EQ(live.size() - inA, css->getCount(b)) << "round " << round;
        // Every stored part (and a few others) is found with its entries.
        std::map<int32_t, std::multiset<std::pair<uint32_t, int32_t>>> byPart;
        for (const Stored& s : live)
            byPart[s.part].insert({s.index, *s.trailer});
        for (int k = 0; k < 20; ++k)
            byPart[int32_t(draw(parts))];
        for (const auto& [part, expected] : byPart) {
            SymbolicState* s = makeState(part, 0);
            const CSS::Handle key(s);
            for (const CSS::IndexSet& set : {CSS::everyIndex(), CSS::IndexSet{a}, CSS::IndexSet{b}}) {
                std::multiset<std::pair<uint32_t, int32_t>> found, wanted;
                CSS::CanvasIterator it = css->findEntry(key, set);
                int32_t* t;
                while (css->next(it, t)) {
                    found.insert({CSS::indexOf(t), *t});
                    ASSERT_TRUE(css->contains(key, t));
                }
                for (const auto& e : expected)
                    if (set.matches(e.first))
                        wanted.insert(e);
                ASSERT_EQ(wanted, found) << "round " << round << ", part " << part;
            }
            SymbolicState::release(s);
        }
        if (walk) {
            std::multiset<int32_t> visited, wanted;
            CSS::Iterator it = css->first(CSS::everyIndex());
            int32_t* t;
            while (css->next(it, t))
                visited.insert(*t);
            for (const Stored& s : live)
                wanted.insert(*s.trailer);
            ASSERT_EQ(wanted, visited) << "round " << round;
        }
    };

    // Enough parts for the table to grow.
    const int rounds = 20000;
    for (int round = 0; round < rounds; ++round) {
        const bool wipe = round == rounds / 2 || round == rounds * 7 / 8;
        const size_t op = wipe ? 99 : draw(100);
        if (op < 62 || live.empty()) {
            // Parts of many entries, and many parts of one.
            const int32_t part = int32_t(draw(4) == 0 ? draw(200) * 157 : draw(parts));
            SymbolicState* s = makeState(part, serial);
            const uint32_t index = draw(2) == 0 ? a : b;
            int32_t* t = nullptr;
            css->add(CSS::Handle(s), s->getZone().front(), index, t);
            *t = serial++;
            const bool held = draw(8) == 0;
            if (!held)
                css->releaseHold(t);
            live.push_back(Stored{part, index, t, held});
            SymbolicState::release(s);
        } else if (op < 77) {
            const size_t k = draw(live.size());
            css->moveEntry(live[k].trailer, 0);
            ASSERT_EQ(0u, CSS::indexOf(live[k].trailer));
            if (live[k].held)
                removedHeld.push_back(live[k].trailer);
            live.erase(live.begin() + std::ptrdiff_t(k));
        } else if (op < 99) {
            // Lets go of a hold: of a stored entry, or of a removed one.
            if (!removedHeld.empty() && draw(2) == 0) {
                css->releaseHold(removedHeld.back());
                removedHeld.pop_back();
            } else {
                for (Stored& s : live)
                    if (s.held) {
                        css->releaseHold(s.trailer);
                        s.held = false;
                        break;
                    }
            }
        } else {
            // Mostly moves between the indices; a part removed once in a
            // while, and all of it twice (then record by record).
            const uint32_t from = draw(2) == 0 ? a : b, to = from == a ? b : a;
            const CSS::IndexSet set = wipe ? CSS::IndexSet{a, b} : CSS::IndexSet{from};
            const uint32_t target = wipe || draw(40) == 0 ? 0 : to;
            css->relabel(set, target);
            for (size_t k = 0; k < live.size();) {
                if (!set.contains(live[k].index)) {
                    ++k;
                } else if (target != 0) {
                    live[k++].index = target;
                } else {
                    ASSERT_EQ(0u, CSS::indexOf(live[k].trailer));
                    if (live[k].held)
                        removedHeld.push_back(live[k].trailer);
                    live.erase(live.begin() + std::ptrdiff_t(k));
                }
            }
        }
        if (round % 1000 == 0 || round == rounds - 1 || wipe)
            check(round, round % 3000 == 0 || round == rounds - 1 || wipe);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    for (int32_t* t : removedHeld)
        css->releaseHold(t);
    for (const Stored& s : live)
        if (s.held)
            css->releaseHold(s.trailer);
}
