#include "model/storage/zone_storage.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "dbm/blocks.h"
#include "dbm/encoded.h"
#include "model/storage/bucket_arrays.h"
#include "dbm/fed.h"
#include "dbm/graph.h"
#include "dbm/matrix.h"
#include "dbm/extrapolation.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace storage {

const char* const EXACT_RELATION = "base:EXACT_RELATION";

namespace {

constexpr uint32_t TAG_MASK = 0xffff0000u;
constexpr uint32_t COUNT_MASK = 0xffffu;
constexpr uint32_t MAX_MASK = (1u << 26) - 1;

// Items are taken in even numbers of words so that their links stay aligned.
size_t evenWords(size_t words) { return (words + 1) & ~size_t(1); }

uint32_t* allocateEven(size_t words, base::DataAllocator* allocator) { return allocator->allocate(evenWords(words)); }

void releaseEven(uint32_t* block, size_t words, base::DataAllocator* allocator)
{
    allocator->deallocate(block, evenWords(words));
}

size_t matrixWords(cindex_t n) { return static_cast<size_t>(n) * n; }
size_t clockBoundWords(cindex_t n) { return 2 * static_cast<size_t>(n); }

// Row 0 and column 0 of the matrix d (n x n) into bounds, one after the other.
void copyClockBounds(const raw_t* d, cindex_t n, raw_t* bounds)
{
    for (cindex_t j = 0; j < n; ++j) {
        bounds[j] = d[j];
        bounds[n + j] = d[static_cast<size_t>(j) * n];
    }
}

} // namespace

void ZoneStorage::setProperty(const char*, const void*) {}

AbstractZoneStorage::AbstractZoneStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift)
    : allocator(allocator), buckets(static_cast<Item**>(newFirstBuckets())), shift(growthShift)
{
}

AbstractZoneStorage::~AbstractZoneStorage() { deleteBuckets(buckets, mask, used); }

void AbstractZoneStorage::insert(Item* item, uint32_t hash)
{
    Item** slot = &buckets[hash & mask];
    if (*slot == nullptr) used.note(hash & mask);
    item->next = *slot;
    item->back = slot;
    if (*slot) (*slot)->back = &item->next;
    *slot = item;
    ++count;
    if (growth && (mask >> shift) < count) {
        dbm_hashtable_regrow(buckets, mask);
        growth = mask < MAX_MASK;
    }
}

void AbstractZoneStorage::remove(Item* item)
{
    *item->back = item->next;
    if (item->next) item->next->back = item->back;
    --count;
    const size_t words = HEADER_WORDS + dbm_encoded_words(encodedOf(handleOf(item)));
    releaseEven(reinterpret_cast<uint32_t*>(item), words, allocator.get());
}

void AbstractZoneStorage::forgetAll()
{
    std::fill_n(buckets, static_cast<size_t>(mask) + 1, nullptr);
    used.forget();
    count = 0;
}

DBMStorage::DBMStorage(const base::Pointer<base::DataAllocator>& allocator, uint32_t growthShift, bool use16)
    : AbstractZoneStorage(allocator, growthShift), use16(use16), scratch(13 * 13),
      matrices(matrixWords, CACHE_BYTES), clockBounds(clockBoundWords, CACHE_BYTES)
{
}

void DBMStorage::setProperty(const char* key, const void* value)
{
    if (key == EXACT_RELATION && value) exact = *static_cast<const char*>(value) != 0;
}

raw_t* DBMStorage::unionRoom(cindex_t n)
{
    const size_t needed = 2 * static_cast<size_t>(n) * n;
    if (closureRoom.size() < needed) closureRoom.resize(needed);
    return closureRoom.data();
}

raw_t* DBMStorage::scratchFor(cindex_t n)
{
    const size_t needed = static_cast<size_t>(n) * n;
    if (scratch.size() < needed) scratch.resize(static_cast<size_t>(n + 2) * (n + 2));
    return scratch.data();
}

void DBMStorage::cache(stored_t stored, const raw_t* matrix, cindex_t n)
{
    // A closed zone has one matrix: one already there stays.
    if (cached(stored, n) == nullptr)
        if (raw_t* slot = matrices.claim(stored, n)) std::copy_n(matrix, matrices.wordsOfZone(), slot);
}

const raw_t* DBMStorage::fullMatrix(stored_t stored)
{
    if (const raw_t* m = cached(stored)) return m;
    const cindex_t n = dbm_encoded_dim(encodedOf(stored));
    raw_t* slot = matrices.claim(stored, n);
    if (slot == nullptr) {
        uncached.resize(static_cast<size_t>(n) * n);
        slot = uncached.data();
    }
    dbm_decode(slot, encodedOf(stored));
    return slot;
}

const raw_t* DBMStorage::clockBoundsOf(stored_t stored, cindex_t n)
{
    if (const raw_t* bounds = clockBounds.find(stored, n)) return bounds;
    raw_t* bounds = clockBounds.claim(stored, n);
    if (bounds == nullptr) {
        uncachedBounds.resize(clockBoundWords(n));
        bounds = uncachedBounds.data();
    }
    if (const raw_t* m = cached(stored, n))
        copyClockBounds(m, n, bounds);
    else
        dbm_encoded_clock_bounds(encodedOf(stored), n, bounds, bounds + n);
    return bounds;
}

template <typename Equal, typename Encode>
stored_t DBMStorage::intern(const dbm::dbm_t& zone, uint32_t hash, Equal equal, Encode encode)
{
    matrices.size(zone.getDimension(), itemCount());
    clockBounds.size(zone.getDimension(), itemCount());
    const uint32_t tag = hash & TAG_MASK;
    for (Item* item = bucket(hash); item; item = item->next) {
        if ((item->info & TAG_MASK) != tag) continue;
        if (!equal(encodedOf(handleOf(item)))) continue;
        if ((item->info & COUNT_MASK) != COUNT_MASK) ++item->info;
        cache(handleOf(item), zone.getMatrix(), zone.getDimension());
        return handleOf(item);
    }
    Item* item = reinterpret_cast<Item*>(encode());
    item->info = tag | 1;
    insert(item, hash);
    cache(handleOf(item), zone.getMatrix(), zone.getDimension());
    return handleOf(item);
}

stored_t DBMStorage::store(const dbm::dbm_t& zone, uint32_t hash)
{
    const cindex_t n = zone.getDimension();
    if (n <= 1 || zone.isEmpty()) return 0;
    const raw_t* d = zone.getMatrix();
    return intern(
        zone, hash, [&](const uint32_t* enc) { return dbm_equals_encoded(d, n, enc); },
        [&] { return dbm_encode(d, n, false, use16, allocator.get(), allocateEven, releaseEven, HEADER_WORDS); });
}

stored_t MinDBMStorage::store(const dbm::dbm_t& zone, uint32_t hash)
{
    const cindex_t n = zone.getDimension();
    if (n <= 1 || zone.isEmpty()) return 0;
    const raw_t* d = zone.getMatrix();
    dbm::ScratchArray<uint32_t, 64> bits((static_cast<size_t>(n) * n + 31) / 32);
    size_t count = dbm_analyse_graph(d, n, bits.get());
    return intern(
        zone, hash, [&](const uint32_t* enc) { return dbm_equals_encoded_analysed(d, n, bits.get(), &count, enc); },
        [&] {
            return dbm_encode_analysed(d, n, bits.get(), count, use16, allocator.get(), allocateEven, releaseEven,
                                       HEADER_WORDS);
        });
}

void DBMStorage::release(stored_t stored)
{
    if (stored == 0) return;
    Item* item = itemOf(stored);
    if ((item->info & COUNT_MASK) == COUNT_MASK) return;
    if ((--item->info & COUNT_MASK) != 0) return;
    matrices.forget(stored);
    clockBounds.forget(stored);
    remove(item);
}

void DBMStorage::clear()
{
    forgetAll();
    matrices.clear();
    clockBounds.clear();
}

cindex_t DBMStorage::load(dbm::dbm_t& zone, stored_t stored)
{
    if (stored == 0) {
        zone = dbm::dbm_t(1);
        zone.makeUnconstrained();
        return 1;
    }
    const cindex_t n = dbm_encoded_dim(encodedOf(stored));
    zone.assignMatrix(fullMatrix(stored), n);
    return n;
}

bool DBMStorage::containsOrigin(stored_t stored)
{
    return stored == 0 || dbm_encoded_contains_origin(encodedOf(stored));
}

relation_t DBMStorage::relation(const dbm::dbm_t& zone, stored_t stored)
{
    if (stored == 0) return exact ? DBM_EQUAL : DBM_SUBSET;
    if (zone.isEmpty()) return DBM_SUBSET;
    const cindex_t n = zone.getDimension();
    if (const raw_t* m = cached(stored, n)) {
        if (!exact) return dbm_included_in(zone.getMatrix(), m, n) ? DBM_SUBSET : DBM_DIFFERENT;
        return dbm_compare(zone.getMatrix(), m, n);
    }
    const uint32_t* enc = encodedOf(stored);
    if (dbm_encoded_dim(enc) != n) return DBM_DIFFERENT;
    if (!exact) return (dbm_compare_encoded(zone.getMatrix(), n, enc, nullptr) & DBM_SUBSET) ? DBM_SUBSET : DBM_DIFFERENT;
    if (dbm_encoded_is_graph(enc) && n >= 2) {
        // A minimal graph mostly shows the zone outside it by its own
        // bounds, without decoding it.
        bool decided = false;
        const relation_t direct = dbm_compare_graph_bounds(zone.getMatrix(), n, enc, &decided);
        if (decided) return direct;
    }
    raw_t* buffer = scratchFor(n);
    buffer[0] = DBM_LT_ZERO;  // a decoded matrix starts with (<= 0)
    const relation_t r = dbm_compare_encoded(zone.getMatrix(), n, enc, buffer);
    if (buffer[0] == DBM_LE_ZERO) cache(stored, buffer, n);
    return r;
}

relation_t DBMStorage::relationStored(stored_t a, stored_t b)
{
    if (a == 0 && b == 0) return exact ? DBM_EQUAL : DBM_SUBSET;
    if (a == 0) return DBM_SUBSET;
    if (b == 0) return exact ? DBM_SUPERSET : DBM_DIFFERENT;
    const cindex_t n = dbm_encoded_dim(encodedOf(a));
    if (dbm_encoded_dim(encodedOf(b)) != n) return DBM_DIFFERENT;
    // a's matrix is copied out of the cache: decoding b may take its slot.
    dbm::ScratchArray<raw_t, 169> ma(static_cast<size_t>(n) * n);
    std::copy_n(fullMatrix(a), static_cast<size_t>(n) * n, ma.get());
    if (!exact) return (dbm_compare_encoded(ma.get(), n, encodedOf(b), nullptr) & DBM_SUBSET) ? DBM_SUBSET : DBM_DIFFERENT;
    return dbm_compare(ma.get(), fullMatrix(b), n);
}

bool DBMStorage::uniteExact(dbm::dbm_t& zone, stored_t stored)
{
    UnionSubject subject;
    return uniteExact(zone, stored, subject);
}

bool DBMStorage::uniteExact(dbm::dbm_t& zone, stored_t stored, UnionSubject& subject)
{
    if (stored == 0 || zone.isEmpty()) return false;
    const cindex_t n = zone.getDimension();
    const raw_t* z = zone.getMatrix();
    const encoded_dbm_t* enc = encodedOf(stored);
    const raw_t* m = cached(stored, n);
    if (m == nullptr && dbm_encoded_dim(enc) != n) return false;
    if (n < 2 || !dbm_encoded_is_graph(enc)) {
        // A full copy: its pairs of single-clock bounds read in place, where
        // most unions that are not convex show it, then every cell.
        bool inPlace = false;
        if (m == nullptr && !dbm_union_bounds_may_be_convex_encoded(z, n, enc, &inPlace) && inPlace) return false;
        if (m == nullptr) m = fullMatrix(stored);
        if (!dbm_unites_exactly(z, m, n, nullptr, inPlace)) return false;
    } else {
        // A minimal graph: only the bounds of both graphs are tested, the
        // zone's worked out once for the walk, and a graph that is not cached
        // is not decoded but where the union is convex.
        if (!subject.ready) {
            const encoded_dbm_t* own = subject.own != 0 ? encodedOf(subject.own) : nullptr;
            if (subject.graph.size() < static_cast<size_t>(n) * n) subject.graph.resize(static_cast<size_t>(n) * n);
            subject.count = dbm_graph_bounds(z, n, own, subject.graph.data());
            subject.ready = true;
        }
        const dbm::CellBound* graph = subject.graph.data();
        const size_t bounds = subject.count;
        if (m != nullptr) {
            if (!dbm_unites_exactly_by_graphs(z, graph, bounds, m, n, enc)) return false;
        } else {
            const raw_t* clock = clockBoundsOf(stored, n);
            if (!dbm_unites_exactly_with_graph(z, n, graph, bounds, enc, clock, clock + n, unionRoom(n)))
                return false;
            m = fullMatrix(stored);
        }
    }
    zone.hullWithMatrix(m);
    subject.start(0);
    return true;
}

bool DBMStorage::includedInLowerUpper(const dbm::dbm_t& zone, stored_t stored, const int32_t* lower,
                                      const int32_t* upper)
{
    if (zone.isEmpty()) return true;
    return lowerUpperInclusion(zone, stored, false, lower, upper);
}

bool DBMStorage::coversInLowerUpper(stored_t stored, const dbm::dbm_t& zone, const int32_t* lower,
                                    const int32_t* upper)
{
    if (zone.isEmpty()) return false;
    return lowerUpperInclusion(zone, stored, true, lower, upper);
}

bool DBMStorage::lowerUpperInclusion(const dbm::dbm_t& zone, stored_t stored, bool storedInside,
                                     const int32_t* lower, const int32_t* upper)
{
    const cindex_t n = zone.getDimension();
    if (stored == 0) return n == 1;
    const raw_t* z = zone.getMatrix();
    const raw_t* m = cached(stored, n);
    if (m == nullptr) {
        // Read in place unless the form needs decoding.
        const encoded_dbm_t* enc = encodedOf(stored);
        if (dbm_encoded_dim(enc) != n) return false;
        bool done = false;
        const bool graph = dbm_encoded_is_graph(enc) && n >= 2;
        const raw_t* clock = graph && storedInside ? clockBoundsOf(stored, n) : nullptr;
        const bool inside = storedInside ? dbm_encoded_included_in_lower_upper(enc, n, z, lower, upper, &done, clock)
                                         : dbm_included_in_lower_upper_encoded(z, n, enc, lower, upper, &done);
        if (done) return inside;
        m = fullMatrix(stored);
    }
    return storedInside ? dbm_included_in_lower_upper(m, z, n, lower, upper)
                        : dbm_included_in_lower_upper(z, m, n, lower, upper);
}

namespace {

// The least entry (i, j) of a zone whose closure holds the point, bounds
// read without strictness. A far clock stands at its value plus t for every
// large t: a closure holds that when it bounds no x_i - x_j with x_i far and
// x_j not (the entry must be infinite), and the other bounds hold the values
// (x_i - x_j <= v_i - v_j, so the entry is at least (< v_i - v_j)). The
// closure of m then holds the point when no entry of m is below these.
void leastEntriesHolding(const int64_t* point, const char* far, cindex_t n, raw_t* least)
{
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j) {
            raw_t& entry = least[static_cast<size_t>(i) * n + j];
            if (i == j || (far[j] && !far[i]))
                entry = DBM_RAW_MIN;
            else if (far[i] && !far[j])
                entry = DBM_INFINITY;
            else
                entry = dbm_raw_clamp(2 * (point[i] - point[j]));
        }
}

// Whether no entry of m is below that of least (both n x n).
bool noEntryBelow(const raw_t* m, const raw_t* least, cindex_t n)
{
    const size_t cells = static_cast<size_t>(n) * n;
    return dbm::detail::firstInBlocks(cells, [&](size_t k) { return m[k] < least[k]; }) == cells;
}

// Whether the zone m (n x n) holds the point whose clocks, times scale, are
// given: strict bounds kept.
bool holdsScaledPoint(const raw_t* m, cindex_t n, const int64_t* point, int64_t scale)
{
    for (cindex_t i = 0; i < n; ++i)
        for (cindex_t j = 0; j < n; ++j) {
            const raw_t b = m[static_cast<size_t>(i) * n + j];
            if (i == j || !dbm_raw_is_finite(b)) continue;
            const int64_t gap = point[i] - point[j] - scale * dbm_raw_bound(b);
            if (gap > 0 || (gap == 0 && dbm_raw_is_strict(b))) return false;
        }
    return true;
}

// True when some point shows that a union of zones does not cover the
// closed zone z (n x n). Every point of z's closure lies in the closure of
// some zone of a covering union (closureHolds(point, far)), and every point
// of z in one of its zones (holds(point, scale)). The points: the far
// corner (every clock at its least, those unbounded above far); the
// vertices where one clock x_c is at its least and every other as far above
// it as z lets (v_i = z_ic - z_0c, far when z_ic is infinite); where x_c,
// bounded above, is at its most and the others as far below (v_i = z_c0 -
// z_ci); and, when it lies in z itself and not only on a strict border,
// their mean (far clocks past every finite difference of bounds, so still
// in the closure) and the midpoints between it and each of them. Zones
// that only touch z along a face fail at the mean.
template <typename ClosureHolds, typename Holds>
bool somePointUncovered(const raw_t* z, cindex_t n, ClosureHolds closureHolds, Holds holds)
{
    auto at = [&](cindex_t i, cindex_t j) { return z[static_cast<size_t>(i) * n + j]; };
    auto least = [&](cindex_t i) { return -int64_t{dbm_raw_bound(at(0, i))}; };
    int64_t reach = 1;
    for (size_t k = 0; k < static_cast<size_t>(n) * n; ++k)
        if (dbm_raw_is_finite(z[k])) reach = std::max(reach, 4 * std::abs(int64_t{dbm_raw_bound(z[k])}) + 1);
    dbm::ScratchArray<int64_t, 16> pointRoom(n), sumRoom(n), midRoom(n);
    dbm::ScratchArray<int64_t, 512> pointsRoom(static_cast<size_t>(2 * n) * n);
    dbm::ScratchArray<char, 16> farRoom(n);
    int64_t* point = pointRoom.get();
    int64_t* sum = sumRoom.cleared();
    int64_t* mid = midRoom.get();
    int64_t* points = pointsRoom.get();
    char* far = farRoom.get();
    int64_t count = 0;
    // Tests the point and adds it to the mean.
    auto uncovered = [&]() {
        if (!closureHolds(point, far)) return true;
        for (cindex_t i = 0; i < n; ++i) {
            const int64_t v = point[i] + (far[i] ? reach : 0);
            sum[i] += v;
            points[static_cast<size_t>(count) * n + i] = v;
        }
        ++count;
        return false;
    };
    for (cindex_t i = 0; i < n; ++i) {
        point[i] = least(i);
        far[i] = !dbm_raw_is_finite(at(i, 0));
    }
    if (uncovered()) return true;
    for (cindex_t c = 1; c < n; ++c) {
        for (cindex_t i = 0; i < n; ++i) {
            far[i] = !dbm_raw_is_finite(at(i, c));
            point[i] = far[i] ? least(i) : int64_t{dbm_raw_bound(at(i, c))} + least(c);
        }
        if (uncovered()) return true;
    }
    std::fill_n(far, n, 0);
    for (cindex_t c = 1; c < n; ++c) {
        if (!dbm_raw_is_finite(at(c, 0))) continue;
        for (cindex_t i = 0; i < n; ++i) point[i] = int64_t{dbm_raw_bound(at(c, 0))} - dbm_raw_bound(at(c, i));
        if (uncovered()) return true;
    }
    if (!holdsScaledPoint(z, n, sum, count)) return false;
    if (!holds(sum, count)) return true;
    for (int64_t k = 0; k < count; ++k) {
        for (cindex_t i = 0; i < n; ++i) mid[i] = sum[i] + count * points[static_cast<size_t>(k) * n + i];
        if (!holds(mid, 2 * count)) return true;
    }
    return false;
}

} // namespace

bool DBMStorage::unionCovers(const dbm::fed_t& fed, const stored_t* stored, size_t count, uint32_t maxParts)
{
    const cindex_t n = fed.getDimension();
    if (fed.isEmpty()) return true;
    if (n < 2) return count > 0;
    if (!gatherMeeting(fed, stored, count)) return false;
    decodeMeeting(n);
    return !somePointOutsideMeeting(fed) && meetingSubtractsFed(fed, maxParts);
}

bool DBMStorage::gatherMeeting(const dbm::fed_t& fed, const stored_t* stored, size_t count)
{
    const cindex_t n = fed.getDimension();
    // Only zones that meet fed can cover part of it, and fed must lie in
    // their hull: both cheap tests, which most zones fail. A minimal graph
    // that is not cached is first tested on its own bounds and on its
    // single-clock bounds, worked out without decoding it: most zones that do
    // not meet fed show it there, and where the single-clock bounds of the
    // zones that may meet it leave part of fed outside, none is decoded.
    const size_t cells = static_cast<size_t>(n) * n;
    dbm::ScratchArray<raw_t, 169> hull(cells);
    std::fill_n(hull.get(), cells, DBM_RAW_MIN);  // the hull of nothing: every bound at its least
    for (cindex_t i = 0; i < n; ++i) hull[static_cast<size_t>(i) * n + i] = DBM_LE_ZERO;
    dbm::ScratchArray<raw_t, 64> rowHull(n), columnHull(n);
    std::fill_n(rowHull.get(), n, DBM_RAW_MIN);
    std::fill_n(columnHull.get(), n, DBM_RAW_MIN);
    std::vector<size_t>& meets = unionMeets;  // the zones found to meet fed, by index
    std::vector<size_t>& pending = unionPending;  // graphs that may meet fed, not decoded yet
    meets.clear();
    pending.clear();
    raw_t* buffer = scratchFor(n);
    // fed's zones transposed, for the intersection test against many matrices.
    const size_t fedZones = fed.size();
    dbm::ScratchArray<raw_t, 169> transposedRoom(fedZones * cells);
    raw_t* transposed = transposedRoom.get();
    {
        raw_t* t = transposed;
        for (const dbm::dbm_t& z : fed) {
            const raw_t* d = z.getMatrix();
            for (cindex_t i = 0; i < n; ++i)
                for (cindex_t j = 0; j < n; ++j) t[static_cast<size_t>(j) * n + i] = d[static_cast<size_t>(i) * n + j];
            t += cells;
        }
    }
    auto meetsFed = [&](const raw_t* m) {
        for (size_t f = 0; f < fedZones; ++f)
            if (dbm_may_intersect_transposed(transposed + f * cells, m, n)) return true;
        return false;
    };
    constexpr size_t AHEAD = 8;  // zones whose slots are fetched ahead
    for (size_t k = 0; k < std::min(count, AHEAD); ++k) prefetch(stored[k]);
    for (size_t k = 0; k < count; ++k) {
        if (k + AHEAD < count) prefetch(stored[k + AHEAD]);
        const raw_t* m = cached(stored[k], n);
        if (m == nullptr && dimension(stored[k]) != n) continue;
        const encoded_dbm_t* enc = encodedOf(stored[k]);
        if (m == nullptr && dbm_encoded_is_graph(enc)) {
            const raw_t* row = clockBoundsOf(stored[k], n);
            const raw_t* column = row + n;
            bool apart = true;
            for (const dbm::dbm_t& z : fed)
                if (!dbm_graph_keeps_apart(z.getMatrix(), n, enc, row, column)) {
                    apart = false;
                    break;
                }
            if (apart) continue;
            for (cindex_t j = 1; j < n; ++j) {
                rowHull[j] = std::max(rowHull[j], row[j]);
                columnHull[j] = std::max(columnHull[j], column[j]);
            }
            pending.push_back(k);
            continue;
        }
        // A full copy is read where it is stored.
        bool meet = false;
        if (m == nullptr)
            for (const dbm::dbm_t& z : fed) {
                bool done = false;
                meet = dbm_may_intersect_encoded(z.getMatrix(), n, enc, &done);
                if (!done) {
                    m = fullMatrix(stored[k]);
                    meet = meetsFed(m);
                }
                if (meet || m != nullptr) break;
            }
        else
            meet = meetsFed(m);
        if (!meet) continue;
        if (m != nullptr)
            dbm_hull_into(hull.get(), m, n);
        else
            dbm_hull_with_encoded(hull.get(), n, enc, buffer);
        meets.push_back(k);
    }
    if (!pending.empty()) {
        for (const dbm::dbm_t& z : fed) {
            const raw_t* d = z.getMatrix();
            for (cindex_t j = 1; j < n; ++j)
                if (d[j] > std::max(hull[j], rowHull[j]) || d[j * n] > std::max(hull[j * n], columnHull[j]))
                    return false;
        }
        const size_t direct = meets.size();
        for (size_t k : pending) {
            const raw_t* m = fullMatrix(stored[k]);
            if (!meetsFed(m)) continue;
            dbm_hull_into(hull.get(), m, n);
            meets.push_back(k);
        }
        // In the order of the zones given, which the subtraction keeps.
        std::inplace_merge(meets.begin(), meets.begin() + static_cast<std::ptrdiff_t>(direct), meets.end());
    }
    if (meets.empty()) return false;
    for (const dbm::dbm_t& z : fed)
        if (!dbm_included_in(z.getMatrix(), hull.get(), n)) return false;
    unionMeeting.clear();
    for (size_t k : meets) unionMeeting.push_back(stored[k]);
    return true;
}

void DBMStorage::decodeMeeting(cindex_t n)
{
    // Decoded once, side by side: every point tested is tested against many
    // of them, more than the cache of decoded zones holds.
    const size_t cells = static_cast<size_t>(n) * n;
    unionMatrices.resize(unionMeeting.size() * cells);
    for (size_t k = 0; k < unionMeeting.size(); ++k) {
        if (const raw_t* m = cached(unionMeeting[k], n))
            std::copy_n(m, cells, unionMatrices.data() + k * cells);
        else
            dbm_decode(unionMatrices.data() + k * cells, encodedOf(unionMeeting[k]));
    }
}

bool DBMStorage::somePointOutsideMeeting(const dbm::fed_t& fed)
{
    // Points that a covering union must hold, tested before any subtraction;
    // neighbouring points mostly lie in one zone, so the zone that held the
    // last point is asked first.
    const cindex_t n = fed.getDimension();
    const size_t cells = static_cast<size_t>(n) * n;
    auto matrix = [&](size_t k) { return unionMatrices.data() + k * cells; };
    size_t last = 0;
    auto firstHolding = [&](auto holdsIn) {
        if (holdsIn(matrix(last))) return true;
        for (size_t k = 0; k < unionMeeting.size(); ++k)
            if (k != last && holdsIn(matrix(k))) {
                last = k;
                return true;
            }
        return false;
    };
    dbm::ScratchArray<raw_t, 169> leastRoom(cells);
    raw_t* least = leastRoom.get();
    auto closureHolds = [&](const int64_t* point, const char* far) {
        leastEntriesHolding(point, far, n, least);
        return firstHolding([&](const raw_t* m) { return noEntryBelow(m, least, n); });
    };
    auto holds = [&](const int64_t* point, int64_t scale) {
        return firstHolding([&](const raw_t* m) { return holdsScaledPoint(m, n, point, scale); });
    };
    for (const dbm::dbm_t& z : fed)
        if (somePointUncovered(z.getMatrix(), n, closureHolds, holds)) return true;
    return false;
}

bool DBMStorage::meetingSubtractsFed(const dbm::fed_t& fed, uint32_t maxParts)
{
    // A minimal graph is stored already analysed: the subtraction splits
    // along its bounds without working them out again.
    const cindex_t n = fed.getDimension();
    const size_t cells = static_cast<size_t>(n) * n;
    dbm::fed_t rest = fed;
    dbm::ScratchArray<uint32_t, 64> graph((cells + 31) / 32);
    for (size_t k = 0; k < unionMeeting.size(); ++k) {
        const raw_t* m = unionMatrices.data() + k * cells;
        const size_t bounds = dbm_encoded_graph_bits(encodedOf(unionMeeting[k]), graph.get());
        if (bounds == SIZE_MAX)
            rest.subtractMatrix(m);
        else
            rest.subtractMatrix(m, graph.get(), bounds);
        if (rest.isEmpty()) return true;
        if (rest.size() > maxParts) return false;
    }
    return false;
}

void DBMStorage::hull(dbm::dbm_t& zone, stored_t stored)
{
    if (stored == 0 || zone.isEmpty()) return;
    if (dbm_encoded_dim(encodedOf(stored)) != zone.getDimension()) return;
    zone.hullWithMatrix(fullMatrix(stored));
}

cindex_t DBMStorage::dimension(stored_t stored) { return stored == 0 ? 1 : dbm_encoded_dim(encodedOf(stored)); }

base::Pointer<ZoneStorage> createZoneStorage(const base::Pointer<base::DataAllocator>& allocator,
                                             uint32_t growthShift, int32_t kind)
{
    switch (kind) {
    case 0: return base::Pointer<ZoneStorage>(new DBMStorage(allocator, growthShift, false));
    case 2: return base::Pointer<ZoneStorage>(new MinDBMStorage(allocator, growthShift, false));
    case 3: return base::Pointer<ZoneStorage>(new MinDBMStorage(allocator, growthShift, true));
    default: return base::Pointer<ZoneStorage>(new DBMStorage(allocator, growthShift, true));
    }
}

const char* zoneStorageName(int32_t kind)
{
    switch (kind) {
    case 0: return "DBM copy without diagonal";
    case 2: return "DBM minimal graph reduction";
    case 3: return "DBM minimal graph reduction on int16";
    default: return "DBM copy on int16 without diagonal";
    }
}

} // namespace storage
