// Federation clock operations applied zone by zone, constraints, the
// extrapolation that keeps diagonal constraints exact, bounds, hulls, changes
// of the clock set, valuations, the text, and delays of real-valued points.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "base/bits.h"
#include "base/hash.h"
#include "dbm/clocks.h"
#include "dbm/extrapolation.h"
#include "dbm/fed.h"
#include "dbm/fed_list.h"
#include "dbm/relations.h"
#include "dbm/scratch.h"

namespace dbm {

using fedlist::drop;

namespace {

// Doubles as two answers in the delay functions: an entry delay of INF means the point reaches no
// zone, an exit delay of INF means the point can wait without end.
constexpr double INF = std::numeric_limits<double>::infinity();

// The one-clock zone shared by the whole library.
dbm_t oneClockZone()
{
    dbm_t z(1);
    z.makeUnconstrained();
    return z;
}

} // namespace

// ---- Zone by zone ----

void fed_t::future()
{
    if (ifed->dim <= 1) return;  // no clock to delay: nothing changes, and nothing is copied
    forEachZone([](dbm_t& z) { z.future(); });
}

void fed_t::futureWithStopped(const uint32_t* stopped)
{
    forEachZone([stopped](dbm_t& z) { z.futureWithStopped(stopped); });
}

void fed_t::past()
{
    forEachZone([](dbm_t& z) { z.past(); });
}

void fed_t::pastWithStopped(const uint32_t* stopped)
{
    forEachZone([stopped](dbm_t& z) { z.pastWithStopped(stopped); });
}

void fed_t::freeUp(cindex_t k)
{
    forEachZone([k](dbm_t& z) { z.freeUp(k); });
}

void fed_t::freeDown(cindex_t k)
{
    forEachZone([k](dbm_t& z) { z.freeDown(k); });
}

void fed_t::freeAllUp()
{
    forEachZone([](dbm_t& z) { z.freeAllUp(); });
}

void fed_t::freeAllDown()
{
    forEachZone([](dbm_t& z) { z.freeAllDown(); });
}

void fed_t::unconstrainClock(cindex_t k)
{
    forEachZone([k](dbm_t& z) { z.unconstrainClock(k); });
}

void fed_t::assignClockValue(cindex_t k, int32_t v)
{
    forEachZone([k, v](dbm_t& z) { z.assignClockValue(k, v); });
}

void fed_t::copyClock(cindex_t i, cindex_t j)
{
    // Copying a clock onto itself changes nothing, so the zones are not visited at all.
    if (i == j) return;
    forEachZone([i, j](dbm_t& z) { z.copyClock(i, j); });
}

void fed_t::incrementClock(cindex_t k, int32_t v)
{
    if (v == 0) return;
    forEachZone([k, v](dbm_t& z) { z.updateClock(k, k, v); });
}

// Sets clock i to clock j plus v and picks the cheapest zone operation. For example (2, 2, 0) ends
// in incrementClock, which returns at once, (2, 1, 0) is a plain copy, and (2, 1, 5) takes the
// offset form. updateClockOffset is therefore reached from here only with i != j and v != 0.
void fed_t::updateClock(cindex_t i, cindex_t j, int32_t v)
{
    if (i == j) {
        incrementClock(i, v);
    } else if (v == 0) {
        copyClock(i, j);
    } else {
        forEachZone([i, j, v](dbm_t& z) { z.updateClockOffset(i, j, v); });
    }
}

void fed_t::swapClockPair(cindex_t i, cindex_t j)
{
    forEachZone([i, j](dbm_t& z) { z.swapClockPair(i, j); });
}

void fed_t::relaxUpClock(cindex_t k)
{
    forEachZone([k](dbm_t& z) { z.relaxUpClock(k); });
}

void fed_t::relaxDownClock(cindex_t k)
{
    forEachZone([k](dbm_t& z) { z.relaxDownClock(k); });
}

void fed_t::relaxAll()
{
    forEachZone([](dbm_t& z) { z.relaxAll(); });
}

// The extrapolations write through getCopy, which copies a shared record and
// takes a record held only here out of the hash-consing table.
void fed_t::extrapolateMax(const int32_t* max)
{
    cindex_t n = ifed->dim;
    // Below dimension 2 there is only the reference clock, so there is no bound to extrapolate and
    // getCopy is not called. The three variants below have the same guard.
    if (n < 2) return;
    forEachZone([n, max](dbm_t& z) { dbm_extrapolate_max(z.getCopy(), n, max); });
}

void fed_t::extrapolateMaxColumns(const int32_t* max)
{
    cindex_t n = ifed->dim;
    if (n < 2) return;
    forEachZone([n, max](dbm_t& z) { dbm_extrapolate_max_columns(z.getCopy(), n, max); });
}

void fed_t::extrapolateLowerUpper(const int32_t* lower, const int32_t* upper)
{
    cindex_t n = ifed->dim;
    if (n < 2) return;
    forEachZone([n, lower, upper](dbm_t& z) { dbm_extrapolate_lower_upper(z.getCopy(), n, lower, upper); });
}

void fed_t::extrapolateLowerUpperColumns(const int32_t* lower, const int32_t* upper)
{
    cindex_t n = ifed->dim;
    if (n < 2) return;
    forEachZone(
        [n, lower, upper](dbm_t& z) { dbm_extrapolate_lower_upper_columns(z.getCopy(), n, lower, upper); });
}

// ---- Changes that can drop zones ----

bool fed_t::strictUpperBounds()
{
    return dropWhere([](dbm_t& z) { return z.strictUpperBounds(); });
}

bool fed_t::strictLowerBounds()
{
    return dropWhere([](dbm_t& z) { return z.strictLowerBounds(); });
}

// The zone call answers whether something is left of the zone. The other operations of this group
// hand dropWhere a callback of the same kind.
bool fed_t::constrainOne(cindex_t i, cindex_t j, raw_t b)
{
    return dropWhere([i, j, b](dbm_t& z) { return z.constrainOne(i, j, b); });
}

bool fed_t::constrainMany(const constraint_t* constraints, size_t n)
{
    // A count of 0 does not come here, so constraints[0] is read only when it exists.
    if (n == 1) return constrainOne(constraints[0].i, constraints[0].j, constraints[0].value);
    return dropWhere([constraints, n](dbm_t& z) { return z.constrainMany(constraints, n); });
}

bool fed_t::constrainIndexed(const cindex_t* table, const constraint_t* constraints, size_t n)
{
    return dropWhere([table, constraints, n](dbm_t& z) { return z.constrainIndexed(table, constraints, n); });
}

bool fed_t::constrainIndexed(const cindex_t* table, const std::vector<constraint_t>& constraints)
{
    return constrainIndexed(table, constraints.data(), constraints.size());
}

// The range is half open and last must not lie before first, because the difference is converted
// to an unsigned size.
bool fed_t::constrainIndexed(const cindex_t* table, const constraint_t* first, const constraint_t* last)
{
    return constrainIndexed(table, first, static_cast<size_t>(last - first));
}

bool fed_t::pinClock(cindex_t k, int32_t v)
{
    return dropWhere([k, v](dbm_t& z) { return z.pinClock(k, v); });
}

// Works in three steps: split the zones until each part lies wholly on one side of every
// constraint, extrapolate the parts and put back the constraints that held for them, then unite
// what fits together. Extrapolating an unsplit zone would leave no constraint that could be
// restored, since both sides are present in it. With an empty constraint range only the
// extrapolation and the merging take place.
void fed_t::splitExtrapolateKeepDiagonals(const constraint_t* first, const constraint_t* last, const int32_t* max)
{
    // The code below relinks nodes and changes the size directly, so the list must belong to this
    // federation alone before a node pointer is taken.
    makePrivate();
    if (isEmpty()) return;
    cindex_t n = ifed->dim;
    // The constraints come in runs on one pair of clocks (sorted, values
    // rising within a run): a zone is split on a whole run at once, and a
    // part keeps only the nearest constraint of a run on each side, which
    // implies the others.
    ScratchArray<const constraint_t*, 33> runStarts(static_cast<size_t>(last - first) + 1);
    size_t runCount = 0;
    // A falling value also starts a new run, which keeps each run sorted for the binary searches:
    // values 3, 7, 5 on one pair give the runs 3, 7 and 5. The test for first comes first because
    // c[-1] does not exist there.
    for (const constraint_t* c = first; c != last; ++c)
        if (c == first || c->i != c[-1].i || c->j != c[-1].j || c->value < c[-1].value) runStarts[runCount++] = c;
    // The end marker lets run r be read as the range from runs[r] to runs[r + 1], the last run
    // included.
    runStarts[runCount] = last;
    const constraint_t* const* runs = runStarts.get();

    // Split every zone that straddles a constraint: the node keeps the part
    // violating it, a new node right behind it the part satisfying it.
    for (size_t r = 0; r < runCount; ++r) {
        const cindex_t i = runs[r]->i, j = runs[r]->j;
        for (fdbm_t* p = ifed->first; p != nullptr;) {
            fdbm_t* following = p->next;  // the parts made here lie within the run's gaps
            // The constraints that cut p, 1 - z_ji < value < z_ij, are a
            // stretch of the run; each cut leaves p above it and its upper
            // bound as it was, so every constraint of the stretch cuts p.
            const raw_t* z = p->zone.getMatrix();
            // Both bounds are taken out as numbers because the cuts below change the matrix they
            // come from.
            const raw_t up = z[i * n + j], down = z[j * n + i];
            // 1 - value is the raw bound of the negated constraint. With up = 10, down = -3 and
            // run values 3, 7, 9, 11, this search skips 3, which the zone already lies beyond, and
            // the next one stops before 11, which the zone lies within. The values 7 and 9 remain
            // as cuts.
            const constraint_t* begin = std::partition_point(
                runs[r], runs[r + 1], [&](const constraint_t& c) { return !(1 - c.value < down); });
            const constraint_t* end =
                std::partition_point(begin, runs[r + 1], [&](const constraint_t& c) { return c.value < up; });
            for (const constraint_t* c = begin; c != end; ++c) {
                fdbm_t* part = fdbm_t::create(p->next);
                // The part must copy p before p is narrowed by this cut but after the earlier
                // cuts. With cuts 7 and 9, the first part is bounded by 7, the second lies between
                // 7 and 9, and p keeps what is beyond 9.
                part->zone = p->zone;
                part->zone.constrainOne(i, j, c->value);
                p->zone.constrainOne(j, i, 1 - c->value);
                // Inserting right behind p leaves the slabs in falling order, here p, the part up
                // to 9, the part up to 7. Neighbouring slabs are thus neighbours in the list,
                // which the uniting pass at the end relies on.
                p->next = part;
                ++ifed->size;
            }
            // Goes to the node that followed p before the cuts, so the new parts are not searched
            // again for this run. Later runs do visit them.
            p = following;
        }
    }

    // Extrapolate each part and restore, per run, the nearest constraint it
    // lies within and the negation of the nearest one it lies beyond.
    ScratchArray<constraint_t, 32> sides(2 * runCount + 1);
    for (fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        const raw_t* z = p->zone.getMatrix();
        // The sides have to be collected before the extrapolation, which loosens the very bounds
        // they are derived from.
        size_t count = 0;
        for (size_t r = 0; r < runCount; ++r) {
            const constraint_t* begin = runs[r];
            const constraint_t* end = runs[r + 1];
            const raw_t up = z[begin->i * n + begin->j], down = z[begin->j * n + begin->i];
            // The first constraint the part lies within: within is monotone in the value.
            const constraint_t* within = std::partition_point(begin, end, [&](const constraint_t& c) {
                // True while the part lies beyond c. For a slab with up = 9 and down = -6 and the
                // run 3, 7, 9, 11, it holds for 3 and 7 and fails from 9 on. The bounds restored
                // are then 9 on (i, j) and 1 - 7 = -6 on (j, i).
                return !(c.value >= up || 1 - c.value < down);
            });
            if (within != end) sides[count++] = *within;
            // When within is the start of the run, the part lies beyond no constraint and there is
            // no element before it to negate.
            if (within != begin) sides[count++] = constraint_t{within[-1].j, within[-1].i, 1 - within[-1].value};
        }
        dbm_extrapolate_max_columns(p->zone.getCopy(), n, max);
        for (size_t k = 0; k < count; ++k) {
            // Cannot become empty: extrapolation only enlarges a zone, and each side restored here
            // already held for the part, so the original part is still inside. The result is read
            // only by the assertion.
            [[maybe_unused]] bool nonEmpty = p->zone.constrainOne(sides[k].i, sides[k].j, sides[k].value);
            assert(nonEmpty);
        }
    }
    // A zone spanning a run of many values is cut into as many slabs, and
    // after extrapolation neighbouring slabs mostly unite into one convex
    // zone: uniting them along the list first keeps the quadratic reduction
    // below to the few parts left.
    for (fdbm_t* p = ifed->first; p != nullptr && p->next != nullptr;) {
        fdbm_t* q = p->next;
        // The hull of two zones equals their union exactly when the union is convex, so replacing
        // the pair by its hull adds no points.
        if (dbm_union_of_is_convex(p->zone.getMatrix(), q->zone.getMatrix(), n)) {
            p->zone.hullWithZone(q->zone);
            // p stays where it is after a union and is tried against its new neighbour, so a whole
            // chain of slabs can collapse into one node.
            fedlist::drop(&p->next, ifed->size);
        } else {
            p = q;
        }
    }
    // The pass above compared list neighbours only; this one also deals with parts that lie apart
    // in the list.
    mergeReduce(ifed->first, ifed->size, n, 0, 0);
}

// ---- Bounds and queries ----

raw_t fed_t::largestUpperBound(cindex_t k) const
{
    // An empty federation returns this start value. The result is a raw bound, so strictness takes
    // part in the comparison.
    raw_t best = INT32_MIN;
    cindex_t n = ifed->dim;
    for (const dbm_t& z : *this) {
        raw_t b = z.getMatrix()[k * n];
        if (b > best) best = b;
    }
    return best;
}

// Gives the largest finite bound: zone bounds of 4, infinity and 9 give 9. Infinity is returned
// only if no zone has a finite bound, and minus infinity only for an empty federation.
int32_t fed_t::largestBoundOf(cindex_t k) const
{
    if (isEmpty()) return DBM_BOUND_MINUS_INFINITY;
    bool found = false;
    int32_t best = 0;
    for (const dbm_t& z : *this) {
        int32_t v = z.boundOf(k);
        if (v > DBM_BOUND_INFINITY - 1) continue;
        // The found flag lets the first finite value replace the initial 0 even when that value is
        // negative.
        if (!found || v > best) best = v;
        found = true;
    }
    return found ? best : DBM_BOUND_INFINITY;
}

bool fed_t::hasUnboundedZone() const
{
    for (const dbm_t& z : *this) {
        if (dbm_all_upper_infinite(z.getMatrix(), ifed->dim)) return true;
    }
    return false;
}

// One zone is enough, so the search stops at the first hit, and an empty federation answers false.
// The two point tests below work the same way.
bool fed_t::containsOrigin() const
{
    for (const dbm_t& z : *this) {
        if (z.containsOrigin()) return true;
    }
    return false;
}

bool fed_t::holdsRealPoint(const double* point, cindex_t n) const
{
    for (const dbm_t& z : *this) {
        if (z.holdsRealPoint(point, n)) return true;
    }
    return false;
}

bool fed_t::holdsIntPoint(const int32_t* point, cindex_t n) const
{
    for (const dbm_t& z : *this) {
        if (z.holdsIntPoint(point, n)) return true;
    }
    return false;
}

// ---- Zones from the federation ----

dbm_t fed_t::lowerBoundZone(const int32_t* lower) const
{
    cindex_t n = ifed->dim;
    dbm_t result = dbm_t::fromLowerBounds(lower, n);
    if (isEmpty() || n < 2) return result;
    raw_t* row = result.getCopy();
    for (const dbm_t& z : *this) {
        const raw_t* d = z.getMatrix();
        for (cindex_t i = 1; i < n; ++i) {
            // Row 0 holds negated lower bounds, so the smaller entry is the higher lower bound: of
            // -4 and -10, -10 stays. The result carries, for each clock, the tightest lower bound
            // among the argument and all zones.
            if (d[i] < row[i]) row[i] = d[i];
        }
    }
    return result;
}

// Collects everything in the first node, then gives the other nodes back. The hull can hold points
// that were in none of the zones. An empty federation stays empty.
void fed_t::mergeToHull()
{
    if (ifed->size < 2) return;
    makePrivate();
    // Must be read after makePrivate, which may put a different list in place of a shared one.
    fdbm_t* head = ifed->first;
    for (fdbm_t* p = head->next; p != nullptr; p = p->next) head->zone.hullWithZone(p->zone);
    fdbm_t::recycleList(head->next);
    // The link is cleared once the tail has been recycled, so the list handed to setList really
    // has the one node it is said to have.
    head->next = nullptr;
    setList(head, 1);
}

void fed_t::hullWithMatrix(const raw_t* m)
{
    if (isEmpty()) {
        assignMatrix(m);
        return;
    }
    mergeToHull();
    // Needed although mergeToHull has run, because that returns early for a single zone without
    // making the list private.
    makePrivate();
    ifed->first->zone.hullWithMatrix(m);
}

void fed_t::hullWithZone(const dbm_t& z)
{
    if (isEmpty()) {
        assignZone(z);
        return;
    }
    mergeToHull();
    // An empty zone adds no points, but by now the federation has already been reduced to its own
    // hull.
    if (z.isEmpty()) return;
    dbm_t keep = z;
    makePrivate();
    ifed->first->zone.hullWithZone(keep);
}

void fed_t::hullWithFed(const fed_t& g)
{
    if (g.isEmpty()) {
        mergeToHull();
        return;
    }
    // The hull of g is finished in a zone of its own before this federation changes, so g may be
    // this same federation.
    dbm_t hull(g.ifed->dim);
    hull.hullWithFed(g);
    hullWithZone(hull);
}

// ---- Clock sets ----

void fed_t::mapClocks(const int32_t* table, cindex_t d)
{
    if (isEmpty()) {
        makeEmptyOfDim(d);
        return;
    }
    // A non-empty federation cut down to the reference clock alone can only be the one-clock zone,
    // whatever the table says.
    if (d < 2) {
        assignZone(oneClockZone());
        return;
    }
    makePrivate();
    // The zones are mapped without a reduction afterwards. Two zones that differed only in a
    // removed clock therefore become equal and both stay in the list.
    for (fdbm_t* p = ifed->first; p != nullptr; p = p->next) p->zone.mapClocks(table, d);
    ifed->dim = d;
}

void fed_t::changeClocks(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words, cindex_t* indexTable)
{
    // With equal sets the function returns without writing indexTable, so the caller must not
    // expect it to be filled in that case.
    if (base_equal_words(oldSet, newSet, words)) return;
    cindex_t m = 0;
    // The new dimension is the number of bits set in newSet: a single word with binary value 1011
    // gives 3.
    for (cindex_t w = 0; w < words; ++w) m += static_cast<cindex_t>(__builtin_popcount(newSet[w]));
    if (isEmpty()) {
        base_bits_to_index_table(newSet, words, indexTable);
        makeEmptyOfDim(m);
        return;
    }
    if (m < 2) {
        assignZone(oneClockZone());
        indexTable[0] = 0;
        return;
    }
    // There are 32 entries per word because that is the largest number of clocks a bit set of this
    // length can name.
    ScratchArray<int32_t, 64> map(32 * static_cast<size_t>(words));
    dbm_clock_map_from_bits(oldSet, newSet, words, indexTable, map.get());
    mapClocks(map.get(), m);
}

// ---- Valuations and text ----

void fed_t::pickValuation(double* point, cindex_t n, bool* freeFlags) const
{
    if (isEmpty()) throw std::out_of_range("No clock valuation for empty federations");
    front().pickValuation(point, n, freeFlags);
}

// The vector must already have as many elements as there are clocks: its size is passed on as the
// dimension and it is not resized.
std::vector<double>& fed_t::pickValuation(std::vector<double>& point, bool* freeFlags) const
{
    pickValuation(point.data(), static_cast<cindex_t>(point.size()), freeFlags);
    return point;
}

std::string fed_t::describe(const ClockNames& names) const
{
    if (isEmpty()) return "false";
    std::string text;
    for (const fdbm_t* p = ifed->first; p != nullptr; p = p->next) {
        if (p != ifed->first) text += " || ";
        text += p->zone.describe(names);
    }
    return text;
}

// ---- Delays of real-valued points ----

bool fed_t::realPointEntryDelay(double* point, cindex_t n, double* delay, double* limit, bool* strict) const
{
    bool limits = limit != nullptr && strict != nullptr;
    if (n == 1 && !isEmpty()) {
        *delay = 0;
        if (limits) {
            *limit = 0;
            *strict = false;
        }
        return true;
    }
    *delay = INF;
    if (limits) {
        *limit = INF;
        *strict = true;
    }
    for (const dbm_t& z : *this) {
        double d;
        double b;
        bool s;
        z.entryDelay(point, n, &d, &b, &s);
        // The strict comparison keeps the first zone on a tie and passes over zones that answer
        // INF, so the starting values of limit and strict survive when nothing is reachable.
        if (d < *delay) {
            *delay = d;
            if (limits) {
                *limit = b;
                *strict = s;
            }
        }
    }
    return *delay < INF;
}

namespace {

// The largest value below t (t itself when the bound is not strict), stepping
// down from t with an epsilon that shrinks until the result is not negative.
double justBelow(double t, bool strict)
{
    if (!strict) return t;
    // For a strict t of 3 the first step gives about 2.999998. For t = 0.000001 that step would be
    // negative, so the epsilon drops to 2e-07 and the result is about 0.0000008. If no attempt
    // reaches zero or more, the last negative value is returned.
    double start = 2e-06;
    double r = t;
    for (int attempt = 0; attempt < 10; ++attempt) {
        r = base_sub_epsilon(t, start);
        if (r >= 0) break;
        start *= 0.1;
    }
    return r;
}

} // namespace

// Finds the entry delay, then follows the point from zone to zone for as long as one of them lets
// it wait longer. The exit is the end of this first connected stretch, so zones met again after a
// gap do not count. A limit is reported only when its pair of pointers is complete.
bool fed_t::realPointDelayWindow(double* point, cindex_t n, double* entry, double* exit, double* entryLimit,
                                 bool* entryStrict, double* exitLimit, bool* exitStrict) const
{
    bool entryPair = entryLimit != nullptr && entryStrict != nullptr;
    bool exitPair = exitLimit != nullptr && exitStrict != nullptr;
    bool tracked = entryPair && exitPair;

    double e;
    if (!realPointEntryDelay(point, n, &e, entryLimit, entryStrict)) {
        *entry = e;
        *exit = 0;
        if (exitPair) {
            *exitLimit = 0;
            *exitStrict = false;
        }
        return false;
    }
    *entry = e;
    *exit = e;
    if (exitPair) {
        *exitLimit = e;
        *exitStrict = false;
        // Starting values for a window that is a single moment. After a strict entry the exit
        // limit is set slightly above the entry limit, so that the two do not coincide.
        if (entryPair) {
            if (*entryStrict) {
                *exitLimit = base_add_epsilon(*entryLimit, 2e-06);
                *exitStrict = true;
            } else {
                *exitLimit = *entryLimit;
            }
        }
    }
    double current = entryPair ? *entryLimit : e;

    double p0 = point[0];
    // Lowering the reference by e is the same as letting all other clocks run for e, since only
    // the differences point[i] - point[0] are used. The caller's array is changed until the end of
    // the function.
    point[0] = p0 - e;
    const fdbm_t* last = nullptr;
    const fdbm_t* p = ifed->first;
    for (;;) {
        // The next zone, other than the one used last, holding the moved point.
        while (p != nullptr && (p == last || !p->zone.holdsRealPoint(point, n))) p = p->next;
        if (p == nullptr) break;

        const raw_t* z = p->zone.getMatrix();
        bool bounded = false;
        double smallest = 0;
        double distance = 0;
        bool smallestStrict = false;
        for (cindex_t i = 1; i < n; ++i) {
            raw_t up = z[i * n];
            if (!dbm_raw_is_finite(up)) continue;
            // The time left in this zone for clock i. With p0 = 0, point[1] = 2, an entry delay of
            // 1 and the bound x1 < 5, t is 5 - 3 = 2 and the candidate about 1.999998. The
            // distance, measured from the original point, is exactly 3, and the total becomes 1 +
            // 1.999998.
            double t = dbm_raw_bound(up) - (point[i] - point[0]);
            bool s = dbm_raw_is_strict(up);
            double candidate = justBelow(t, s);
            if (!bounded || candidate < smallest) {
                smallest = candidate;
                smallestStrict = s;
                distance = dbm_raw_bound(up) - (point[i] - p0);
                bounded = true;
            }
        }
        // Without a finite upper bound the point can stay in this zone for ever, so no other zone
        // can improve the result.
        if (!bounded) {
            *exit = INF;
            if (tracked) {
                *exitLimit = INF;
                *exitStrict = true;
            }
            break;
        }
        double total = (p0 - point[0]) + smallest;
        if (total > *exit) {
            *exit = total;
            // The exact limit follows the exit only upwards; a smaller distance leaves the earlier
            // limit in place.
            if (tracked && distance >= current) {
                *exitLimit = distance;
                *exitStrict = smallestStrict;
                current = distance;
            }
            point[0] = p0 - total;
            last = p;
            // The search restarts at the head because a zone passed over earlier may hold the
            // point at its new position. The zone just used is skipped through last.
            p = ifed->first;
        } else {
            p = p->next;
        }
    }
    // Both ways out of the loop pass here, which gives the caller the point back unchanged.
    point[0] = p0;
    return true;
}

// Takes the largest delay into the past that a single zone allows; delays of different zones are
// not joined. The result is false when that delay is 0, as it is for an empty federation.
bool fed_t::largestPastDelay(double* point, cindex_t n, double* delay, double limit) const
{
    *delay = 0;
    for (const dbm_t& z : *this) {
        double d;
        z.pastDelay(point, n, &d, limit);
        if (d > *delay) *delay = d;
    }
    return *delay > 0;
}

long double fed_t::maxSlackOfPoint(const double* point, cindex_t n) const
{
    if (n <= 1) return 0;
    const fdbm_t* current = ifed->first;
    while (current != nullptr && !current->zone.holdsRealPoint(point, n)) current = current->next;
    // A point outside every zone has no slack.
    if (current == nullptr) return 0;
    long double slack = 0;
    for (;;) {
        const raw_t* z = current->zone.getMatrix();
        long double candidate = 0;
        for (cindex_t i = 1; i < n; ++i) {
            // A strict lower bound costs half a unit. In the first round, with point[1] = 10,
            // point[0] = 0 and a lower bound of 6, the candidate is 4 if the bound is not strict
            // and 3.5 if it is.
            long double h = dbm_raw_is_strict(z[i]) ? 0.5L : 0.0L;
            long double c = static_cast<long double>(point[i]) - point[0] - slack + dbm_raw_bound(z[i]) - h;
            if (i == 1 || c < candidate) candidate = c;
        }
        // The slack only ever grows: a zone that does not improve it ends the search.
        if (!(candidate > slack)) return slack;
        slack = candidate;
        // A zone whose upper bounds continue below the lower bounds of this one.
        const fdbm_t* next = nullptr;
        for (const fdbm_t* q = ifed->first; q != nullptr && next == nullptr; q = q->next) {
            if (q == current) continue;
            const raw_t* y = q->zone.getMatrix();
            bool joins = true;
            for (cindex_t i = 2; i < n && joins; ++i) {
                // 1 - z[i] is the complement of the lower bound, so an upper bound at or above it
                // leaves no gap: for z[i] = -6 the other zone needs at least 7. The 64-bit types
                // keep the subtraction from overflowing.
                joins = static_cast<int64_t>(y[i * n]) >= 1 - static_cast<int64_t>(z[i]) &&
                        point[i] - point[0] <= dbm_raw_bound(y[i * n]) + 0.5;
            }
            if (joins) next = q;
        }
        // The first joining zone in list order was taken, and without one the slack ends here.
        if (next == nullptr) return slack;
        current = next;
    }
}

} // namespace dbm
