#include <gtest/gtest.h>

#include <string>

#include <random>

#include "dbm/encoded.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/relations.h"
#include "dbm/zone_oracle.h"
#include "model/storage/zone_storage.h"

using namespace storage;

namespace {

base::Pointer<base::DataAllocator> allocator() { return new base::DataAllocator; }

// The zone lo <= x_1 <= hi (and x_2 unconstrained when dim is 3).
dbm::dbm_t interval(int32_t lo, int32_t hi, cindex_t dim = 2)
{
    dbm::dbm_t z(dim);
    z.makeUnconstrained();
    z.constrainOne(1, 0, dbm_raw_le(hi));
    z.constrainOne(0, 1, dbm_raw_le(-lo));
    return z;
}

// A random closed zone of dimension n with small bounds.
dbm::dbm_t randomZone(std::mt19937& random, cindex_t n)
{
    for (;;) {
        dbm::dbm_t z(n);
        z.makeUnconstrained();
        for (int k = 0; k < 4; ++k) {
            cindex_t i = std::uniform_int_distribution<cindex_t>(0, n - 1)(random);
            cindex_t j = std::uniform_int_distribution<cindex_t>(0, n - 1)(random);
            if (i == j) continue;
            if (z.isEmpty()) break;
            z.constrainOne(i, j, dbm_raw_of(std::uniform_int_distribution<int32_t>(-20, 40000)(random), random() % 2));
        }
        if (!z.isEmpty()) return z;
    }
}

uint32_t hashOf(const dbm::dbm_t& z)
{
    return base_hash_words(reinterpret_cast<const uint32_t*>(z.getMatrix()), z.getDimension() * z.getDimension(), 0);
}

} // namespace

TEST(ZoneStorage, StoringTwiceSharesAndReleasingTwiceFrees)
{
    for (int kind = 0; kind < 4; ++kind) {
        base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, kind);
        AbstractZoneStorage& table = static_cast<AbstractZoneStorage&>(*s);
        dbm::dbm_t z = interval(1, 5, 3);
        stored_t h = s->store(z, hashOf(z));
        EXPECT_EQ(h, s->store(z, hashOf(z)));
        EXPECT_EQ(1u, table.itemCount());
        s->release(h);
        EXPECT_EQ(1u, table.itemCount());
        s->release(h);
        EXPECT_EQ(0u, table.itemCount());
        stored_t again = s->store(z, hashOf(z));
        EXPECT_EQ(3u, s->dimension(again));
        s->clear();
        EXPECT_EQ(0u, table.itemCount());
    }
}

TEST(ZoneStorage, TheOneClockZoneIsHandleZero)
{
    base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, 1);
    dbm::dbm_t one(1);
    one.makeUnconstrained();
    EXPECT_EQ(0u, s->store(one, 0));
    dbm::dbm_t loaded(3);
    EXPECT_EQ(1u, s->load(loaded, 0));
    ASSERT_FALSE(loaded.isEmpty());
    EXPECT_EQ(DBM_LE_ZERO, loaded(0, 0));
    EXPECT_EQ(DBM_EQUAL, s->relation(loaded, 0));
    EXPECT_EQ(DBM_EQUAL, s->relationStored(0, 0));
    EXPECT_TRUE(s->containsOrigin(0));
    EXPECT_FALSE(s->uniteExact(loaded, 0));
    EXPECT_EQ(1u, s->dimension(0));
    const bool off = false;
    s->setProperty(EXACT_RELATION, &off);
    EXPECT_FALSE(s->isExactRelation());
    EXPECT_EQ(DBM_SUBSET, s->relation(loaded, 0));
}

TEST(ZoneStorage, KindsAndNames)
{
    EXPECT_STREQ("DBM copy without diagonal", zoneStorageName(0));
    EXPECT_STREQ("DBM copy on int16 without diagonal", zoneStorageName(1));
    EXPECT_STREQ("DBM minimal graph reduction", zoneStorageName(2));
    EXPECT_STREQ("DBM minimal graph reduction on int16", zoneStorageName(3));
    EXPECT_STREQ("DBM copy on int16 without diagonal", zoneStorageName(17));
    base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, 17);
    EXPECT_EQ(typeid(DBMStorage), typeid(*s));
}

TEST(ZoneStorage, RelationsLoadsAndHulls)
{
    std::mt19937 random(11);
    for (int kind = 0; kind < 4; ++kind) {
        base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, kind);
        for (int round = 0; round < 200; ++round) {
            const cindex_t n = static_cast<cindex_t>(2 + round % 5);
            dbm::dbm_t a = randomZone(random, n);
            dbm::dbm_t b = randomZone(random, n);
            stored_t ha = s->store(a, hashOf(a));
            stored_t hb = s->store(b, hashOf(b));
            dbm::dbm_t back(n);
            ASSERT_EQ(n, s->load(back, ha));
            ASSERT_TRUE(back.equalsZone(a)) << "kind " << kind << " round " << round;
            ASSERT_EQ(DBM_EQUAL, s->relation(a, ha));
            ASSERT_EQ(a.compareZone(b), s->relation(a, hb)) << "kind " << kind << " round " << round;
            ASSERT_EQ(a.compareZone(b), s->relationStored(ha, hb)) << "kind " << kind << " round " << round;
            ASSERT_EQ(a.containsOrigin(), s->containsOrigin(ha));
            dbm::dbm_t hull = a;
            s->hull(hull, hb);
            dbm::dbm_t expected = a;
            expected.hullWithZone(b);
            ASSERT_TRUE(hull.equalsZone(expected));
            s->release(ha);
            s->release(hb);
        }
        EXPECT_EQ(0u, static_cast<AbstractZoneStorage&>(*s).itemCount());
    }
}

TEST(ZoneStorage, InclusionOnlyWhenRelationsAreNotExact)
{
    base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, 3);
    dbm::dbm_t big = interval(0, 10, 3), small = interval(2, 3, 3);
    stored_t hbig = s->store(big, hashOf(big)), hsmall = s->store(small, hashOf(small));
    EXPECT_EQ(DBM_SUPERSET, s->relation(big, hsmall));
    const bool off = false;
    s->setProperty(EXACT_RELATION, &off);
    EXPECT_EQ(DBM_DIFFERENT, s->relation(big, hsmall));
    EXPECT_EQ(DBM_SUBSET, s->relation(small, hbig));
    EXPECT_EQ(DBM_SUBSET, s->relation(big, hbig));
    EXPECT_EQ(DBM_SUBSET, s->relationStored(hsmall, hbig));
    // Another string with the same text is not the key (a copy: equal
    // literals may share an address in an optimised build).
    const std::string sameText = "base:EXACT_RELATION";
    s->setProperty(sameText.c_str(), &off);
    EXPECT_FALSE(s->isExactRelation());
    const bool on = true;
    s->setProperty(sameText.c_str(), &on);
    EXPECT_FALSE(s->isExactRelation());
}

TEST(ZoneStorage, UnitingWhenTheUnionIsConvex)
{
    for (int kind = 0; kind < 4; ++kind) {
        base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, kind);
        dbm::dbm_t stored = interval(1, 3);
        stored_t h = s->store(stored, hashOf(stored));
        dbm::dbm_t z = interval(0, 2);
        EXPECT_TRUE(s->uniteExact(z, h));
        EXPECT_TRUE(z.equalsZone(interval(0, 3)));
        dbm::dbm_t apart = interval(0, 1);
        dbm::dbm_t far = interval(2, 3);
        stored_t hf = s->store(far, hashOf(far));
        EXPECT_FALSE(s->uniteExact(apart, hf));
        EXPECT_TRUE(apart.equalsZone(interval(0, 1)));
    }
}

TEST(ZoneStorage, TheBucketArrayDoublesPastItsSize)
{
    base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, 0);
    AbstractZoneStorage& table = static_cast<AbstractZoneStorage&>(*s);
    std::vector<stored_t> handles;
    for (int32_t k = 0; k <= 65536; ++k) {
        dbm::dbm_t z = interval(0, k);
        handles.push_back(s->store(z, static_cast<uint32_t>(k) * 2654435761u));
        if (k == 65534) {
            EXPECT_EQ(65536u, table.bucketCount());  // 65535 items: mask 65535 not below
        }
    }
    EXPECT_EQ(131072u, table.bucketCount());
    for (int32_t k = 0; k <= 65536; k += 4099) {
        dbm::dbm_t z = interval(0, k);
        EXPECT_EQ(handles[static_cast<size_t>(k)], s->store(z, static_cast<uint32_t>(k) * 2654435761u));
    }
}

// A storage's bucket array outlives it for the next storage, emptied chain by
// chain after a few chains were used and as a whole after many: the next one
// must find none of the zones stored before.
TEST(ZoneStorage, AStorageMadeAfterAnotherFindsNoneOfItsZones)
{
    const dbm::dbm_t z = interval(1, 4);
    for (int32_t kind = 0; kind < 4; ++kind) {
        for (uint32_t items : {100u, 3000u, 100u, 100u}) {
            base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, kind);
            AbstractZoneStorage& table = static_cast<AbstractZoneStorage&>(*s);
            EXPECT_EQ(0u, table.itemCount()) << "kind " << kind;
            for (uint32_t k = 0; k < items; ++k) s->store(interval(0, int32_t(k)), k * 2654435761u);
            s->store(z, 77);
            EXPECT_EQ(items + 1, table.itemCount()) << "kind " << kind << ": a zone was found that this storage never stored";
            EXPECT_EQ(65536u, table.bucketCount());
        }
    }
}

namespace {

dbm::dbm_t toZone(const zone_oracle::Matrix& m, cindex_t n)
{
    dbm::dbm_t z(n);
    z.assignMatrix(m.data(), n);
    return z;
}

// Storages of every kind: per kind, one per dimension up to top that caches
// the zones it is asked about (each is its first zone's dimension), and one
// that caches none of them (its first zone has 1 clock).
struct StoragesOfEveryKind {
    explicit StoragesOfEveryKind(cindex_t top)
    {
        for (int kind = 0; kind < 4; ++kind) {
            for (cindex_t n = 0; n <= top; ++n) caching[kind].push_back(createZoneStorage(allocator(), 0, kind));
            notCaching.push_back(createZoneStorage(allocator(), 0, kind));
            const dbm::dbm_t other = interval(0, 1, 9);
            notCaching.back()->store(other, hashOf(other));
        }
    }

    ZoneStorage* get(int kind, bool cached, cindex_t n)
    {
        return cached ? caching[kind][n].get() : notCaching[static_cast<size_t>(kind)].get();
    }

    std::vector<base::Pointer<ZoneStorage>> caching[4], notCaching;
};

} // namespace

// Whether stored zones together cover a federation agrees with subtracting
// them one by one, on random zones and on zones cut into pieces that cover
// them (with the pieces grown, shrunk or left out); every kind of storage,
// with the stored zones cached or not (a storage whose first zone has
// another dimension caches none of them).
TEST(ZoneStorageProperty, AUnionCoversExactlyWhenSubtractionLeavesNothing)
{
    zone_oracle::Generator gen(4242);
    int covered = 0;
    for (int round = 0; round < 1600; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 5));
        base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, round % 4);
        if ((round / 4) % 2 == 1) {
            const dbm::dbm_t other = interval(0, 1, 9);
            s->store(other, hashOf(other));
        }
        const dbm::dbm_t z = toZone(gen.zone(n, 4, 4), n);
        std::vector<dbm::dbm_t> parts;
        if (gen.coin()) {
            // z cut along random constraints into pieces, each maybe changed.
            std::vector<dbm::dbm_t> pieces{z};
            for (int cut = gen.range(1, 3); cut > 0; --cut) {
                const constraint_t c = gen.constraint(n, 4);
                std::vector<dbm::dbm_t> next;
                for (const dbm::dbm_t& piece : pieces) {
                    dbm::dbm_t below = piece, above = piece;
                    if (below.constrainOne(c.i, c.j, c.value)) next.push_back(below);
                    if (above.constrainOne(c.j, c.i, dbm_raw_negate(c.value))) next.push_back(above);
                }
                pieces = next;
            }
            for (const dbm::dbm_t& piece : pieces) {
                dbm::dbm_t p = piece;
                const int change = gen.range(0, 5);
                if (change == 0) continue;  // left out
                if (change == 1) p.relaxAll();
                if (change == 2) {
                    const constraint_t c = gen.constraint(n, 4);
                    if (!p.constrainOne(c.i, c.j, c.value)) continue;
                }
                parts.push_back(p);
            }
        }
        for (int k = gen.range(0, 3); k > 0; --k) parts.push_back(toZone(gen.zone(n, 4, 4), n));
        std::vector<stored_t> handles;
        for (const dbm::dbm_t& p : parts) handles.push_back(s->store(p, hashOf(p)));
        dbm::fed_t rest(z);
        for (const dbm::dbm_t& p : parts) rest.subtractZone(p);
        const bool expected = rest.isEmpty();
        covered += expected;
        ASSERT_EQ(expected, s->unionCovers(dbm::fed_t(z), handles.data(), handles.size(), 1u << 30))
            << "round " << round;
        for (stored_t h : handles) s->release(h);
    }
    EXPECT_GT(covered, 160) << "the cases cover covering unions too";
}

// The storage answers its tests as the zone library does on the matrices,
// whatever its kind and whether or not its cache holds the stored zone (a
// storage whose first zone has another dimension caches none of them).
TEST(ZoneStorageProperty, TestsAgreeWithTheMatricesCachedOrNot)
{
    zone_oracle::Generator gen(5151);
    StoragesOfEveryKind storages(6);
    int united = 0, subsumed = 0;
    for (int round = 0; round < 1600; ++round) {
        const int kind = round % 4;
        const bool cached = (round / 4) % 2 == 0;
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 6));
        ZoneStorage* s = storages.get(kind, cached, n);
        const zone_oracle::Matrix a = gen.zone(n, 6, 2 * static_cast<int>(n));
        zone_oracle::Matrix b = gen.zone(n, 6, 2 * static_cast<int>(n));
        if (gen.coin()) {
            // A neighbour: a cut along a constraint, or a with one bound moved.
            b = a;
            const constraint_t c = gen.constraint(n, 6);
            zone_oracle::Matrix moved = a;
            if (gen.coin()) {
                if (dbm_constrain_one(moved.data(), n, c.i, c.j, c.value)) b = moved;
            } else {
                moved[c.i * n + c.j] = std::max(moved[c.i * n + c.j], c.value);
                if (dbm_close_all(moved.data(), n)) b = moved;
            }
        }
        const dbm::dbm_t za = toZone(a, n), zb = toZone(b, n);
        const stored_t hb = s->store(zb, hashOf(zb));
        const std::string where = "kind " + std::to_string(kind) + (cached ? ", cached" : ", not cached") +
                                  zone_oracle::show(a, n) + zone_oracle::show(b, n);
        ASSERT_EQ(dbm_compare(a.data(), b.data(), n), s->relation(za, hb)) << where;
        std::vector<int32_t> lower(n, 0), upper(n, 0);
        for (cindex_t i = 1; i < n; ++i) {
            lower[i] = gen.range(0, 4) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 7);
            upper[i] = gen.range(0, 4) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 7);
        }
        const bool inside = dbm_included_in_lower_upper(a.data(), b.data(), n, lower.data(), upper.data());
        ASSERT_EQ(inside, s->includedInLowerUpper(za, hb, lower.data(), upper.data())) << where;
        ASSERT_EQ(dbm_included_in_lower_upper(b.data(), a.data(), n, lower.data(), upper.data()),
                  s->coversInLowerUpper(hb, za, lower.data(), upper.data()))
            << where;
        subsumed += inside;
        const bool unites = dbm_union_of_is_convex(a.data(), b.data(), n);
        dbm::dbm_t z = za;
        ASSERT_EQ(unites, s->uniteExact(z, hb)) << where;
        dbm::dbm_t expected = za;
        if (unites) expected.hullWithZone(zb);
        ASSERT_TRUE(z.equalsZone(expected)) << where;
        united += unites;
        s->release(hb);
    }
    EXPECT_GT(united, 200) << "the cases unite zones too";
    EXPECT_GT(subsumed, 300) << "and find zones in the abstraction of others";
}

// An exact union answers "exact" for every pair of zones whose union is
// convex, and for no other, as a grid of points fine enough for every region
// tells: every kind of storage, the stored zone cached or not, alone or
// within a walk that starts from the zone's own stored form and, after a
// union, goes on with the grown zone (its graph worked out again).
TEST(ZoneStorageProperty, ExactUnionsAreTheConvexUnionsOfAGridOfPoints)
{
    zone_oracle::Generator gen(4949);
    StoragesOfEveryKind storages(5);
    int united = 0, grownUnited = 0;
    for (int round = 0; round < 1200; ++round) {
        const int kind = round % 4;
        const bool cached = (round / 4) % 2 == 0;
        const cindex_t n = static_cast<cindex_t>(round < 800 ? 3 : round < 1100 ? 4 : 5);
        const int top = n == 5 ? 2 : 3;
        const bool bounded = n > 3 || gen.coin();
        ZoneStorage* s = storages.get(kind, cached, n);
        zone_oracle::Matrix a, b;
        gen.unionCase(n, top, bounded, a, b);
        const int gridTop = bounded ? top : 2 * top + 2;
        const bool expected = zone_oracle::unionConvexOnGrid(a, b, n, gridTop);
        const dbm::dbm_t za = toZone(a, n), zb = toZone(b, n);
        const stored_t ha = s->store(za, hashOf(za)), hb = s->store(zb, hashOf(zb));
        const std::string where = "kind " + std::to_string(kind) + (cached ? ", cached" : ", not cached") +
                                  zone_oracle::show(a, n) + zone_oracle::show(b, n);
        dbm::dbm_t alone = za;
        ASSERT_EQ(expected, s->uniteExact(alone, hb)) << where;
        UnionSubject subject;
        subject.start(ha);
        dbm::dbm_t z = za;
        ASSERT_EQ(expected, s->uniteExact(z, hb, subject)) << where << ", in a walk";
        dbm::dbm_t hull = za;
        if (expected) hull.hullWithZone(zb);
        ASSERT_TRUE(z.equalsZone(hull) && alone.equalsZone(hull)) << where;
        united += expected;
        // The walk goes on with the zone as it is now, against that zone
        // with one bound moved.
        zone_oracle::Matrix now(z.getMatrix(), z.getMatrix() + static_cast<size_t>(n) * n), moved = now;
        zone_oracle::cutOrMoveBound(now, n, gen.constraint(n, top), 1, [] { return 0; }, now, moved);
        const bool next = zone_oracle::unionConvexOnGrid(now, moved, n, gridTop + top);
        const dbm::dbm_t zc = toZone(moved, n);
        const stored_t hc = s->store(zc, hashOf(zc));
        ASSERT_EQ(next, s->uniteExact(z, hc, subject)) << where << ", then" << zone_oracle::show(moved, n);
        grownUnited += expected && next;
        for (stored_t h : {ha, hb, hc}) s->release(h);
    }
    EXPECT_GT(united, 300) << "the cases unite zones";
    EXPECT_GT(grownUnited, 100) << "and unite the grown zone again";
}

// With more zones than its cache holds, a storage finds some stored zones
// not cached, or only their single-clock bounds cached, and still answers
// its tests as the matrices do: zones of 20 clocks stored as minimal graphs.
TEST(ZoneStorageProperty, TestsAgreeWithTheMatricesPastTheCache)
{
    zone_oracle::Generator gen(5050);
    const cindex_t n = 21;
    for (int kind : {2, 3}) {
        base::Pointer<ZoneStorage> s = createZoneStorage(allocator(), 0, kind);
        std::vector<zone_oracle::Matrix> matrices;
        std::vector<stored_t> handles;
        const zone_oracle::Matrix base = gen.zone(n, 8, 30);
        for (int k = 0; k < 1500; ++k) {
            // Neighbours of one zone, as the zones of one discrete part are,
            // each cut in two halves that overlap or meet.
            zone_oracle::Matrix m = base;
            for (int c = gen.range(1, 4); c > 0; --c) {
                const constraint_t bound = gen.constraint(n, 8);
                zone_oracle::Matrix cut = m;
                if (dbm_constrain_one(cut.data(), n, bound.i, bound.j, bound.value)) m = cut;
            }
            zone_oracle::Matrix low = m, high = m;
            zone_oracle::cutOrMoveBound(m, n, gen.constraint(n, 8), 0, [&] { return gen.range(0, 1); }, low, high);
            for (const zone_oracle::Matrix& half : {low, high}) {
                const dbm::dbm_t z = toZone(half, n);
                handles.push_back(s->store(z, hashOf(z)));
                matrices.push_back(half);
            }
        }
        int united = 0;
        for (int round = 0; round < 300; ++round) {
            const size_t p = static_cast<size_t>(gen.range(0, 2999));
            const size_t q = gen.coin() ? p ^ 1 : static_cast<size_t>(gen.range(0, 2999));
            const zone_oracle::Matrix& a = matrices[p];
            const zone_oracle::Matrix& b = matrices[q];
            const dbm::dbm_t za = toZone(a, n);
            ASSERT_EQ(dbm_compare(a.data(), b.data(), n), s->relation(za, handles[q])) << "kind " << kind;
            std::vector<int32_t> lower(n, 0), upper(n, 0);
            for (cindex_t i = 1; i < n; ++i) {
                lower[i] = gen.range(0, 9);
                upper[i] = gen.range(0, 9);
            }
            ASSERT_EQ(dbm_included_in_lower_upper(b.data(), a.data(), n, lower.data(), upper.data()),
                      s->coversInLowerUpper(handles[q], za, lower.data(), upper.data()))
                << "kind " << kind;
            ASSERT_EQ(dbm_included_in_lower_upper(a.data(), b.data(), n, lower.data(), upper.data()),
                      s->includedInLowerUpper(za, handles[q], lower.data(), upper.data()))
                << "kind " << kind;
            const bool unites = dbm_union_of_is_convex(a.data(), b.data(), n);
            UnionSubject subject;
            subject.start(handles[p]);
            dbm::dbm_t z = za;
            ASSERT_EQ(unites, s->uniteExact(z, handles[q], subject)) << "kind " << kind;
            united += unites;
        }
        EXPECT_GT(united, 20) << "the cases unite zones";
    }
}
