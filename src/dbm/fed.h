// dbm::fed_t, a federation: a finite union of zones of one dimension, held as a
// one-word handle on a shared, reference-counted header over a singly linked
// list of zone nodes; headers and nodes come from two block-grown pools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbm/dbm.h"

namespace dbm {

/// One node of a federation's zone list. The node owns one reference to its
/// zone's record; a node on the free list holds the empty zone of dimension 1.
struct fdbm_t {
    fdbm_t* next;
    dbm_t zone;

    /// A node from the pool with the given next pointer, holding the empty
    /// zone of dimension 1 until the caller sets the zone.
    static fdbm_t* create(fdbm_t* next = nullptr);
    /// Releases the node's zone and puts the node back on the free list.
    static void recycle(fdbm_t* node);
    /// recycle for each node of the list, in order.
    static void recycleList(fdbm_t* first);
    /// A new list in front of tail whose nodes share the zones of first's list,
    /// in reverse order of the source; no matrix is copied.
    static fdbm_t* shareList(const fdbm_t* first, fdbm_t* tail = nullptr);
    /// a with b linked behind its last node; either may be null.
    static fdbm_t* append(fdbm_t* a, fdbm_t* b);
};

/// The shared header of a federation. Operations that change the list require
/// a header held by one handle only (refcount 1).
struct fedhead_t {
    union {
        uint32_t size;    ///< number of nodes, while the header is in use
        fedhead_t* link;  ///< next free header, while it is on the free list
    };
    fdbm_t* first;     ///< null when the federation is empty
    int32_t refcount;  ///< handles sharing the header
    cindex_t dim;      ///< dimension of every zone, clock 0 included

    /// A header from the pool with refcount 1 and the given list.
    static fedhead_t* create(cindex_t dim, uint32_t size = 0, fdbm_t* first = nullptr);
    /// Recycles the list and puts the header back on the free list (refcount reached 0).
    static void recycle(fedhead_t* head);

    /// A hash of the set of zones: independent of their order; the seed enters only the final step.
    uint32_t hash(uint32_t seed = 0) const;

    /// Intersects every zone with the non-empty zone z of dim, keeping list order
    /// and dropping emptied zones; zones strictly including z are replaced by z once.
    void intersectZone(const dbm_t& z);
    /// The same with a closed, non-empty matrix of dim (a fresh copy is taken once).
    void intersectMatrix(const raw_t* m);
    /// Drops every zone included in an earlier one and every zone strictly
    /// included in a later one (earlier of two equal zones kept).
    void removeMutuallyIncluded();
};

/// Figures of the header and node pools, for tests and debugging.
struct FedPoolFigures {
    uint32_t headerBlocks;  ///< blocks of 200 headers allocated
    uint32_t nodeBlocks;    ///< blocks of 600 nodes allocated
    uint32_t freeHeaders;   ///< headers on the free list
    uint32_t freeNodes;     ///< nodes on the free list
};

/// A federation of zones of one dimension. Copying shares the header; every
/// changing operation first makes the header private (the copied node list is
/// reversed) and changes zones through their own copy-on-write. Zones are
/// non-empty, of the federation's dimension, need not be disjoint, and their
/// list order is observable; each operation states the order it leaves.
/// Operands are trusted to have the federation's dimension unless said otherwise.
class fed_t {
public:
    /// Read-only walk over the zones in list order.
    class const_iterator {
    public:
        explicit const_iterator(const fdbm_t* n) : node(n) {}
        const dbm_t& operator*() const { return node->zone; }
        const dbm_t* operator->() const { return &node->zone; }
        const_iterator& operator++()
        {
            node = node->next;
            return *this;
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.node == b.node; }
        friend bool operator!=(const_iterator a, const_iterator b) { return a.node != b.node; }

    private:
        const fdbm_t* node;
    };

    /// The empty federation of dimension dim.
    explicit fed_t(cindex_t dim = 1) : ifed(fedhead_t::create(dim)) {}
    /// The federation of the one zone z (shared); empty of z's dimension when z is empty.
    explicit fed_t(const dbm_t& z);
    /// The federation of a copy of the closed, non-empty matrix m of dimension dim.
    fed_t(const raw_t* m, cindex_t dim);
    fed_t(const fed_t& other) : ifed(other.ifed) { ++ifed->refcount; }
    ~fed_t() { release(); }
    /// Takes the new reference before releasing the old one.
    fed_t& operator=(const fed_t& other)
    {
        ++other.ifed->refcount;
        release();
        ifed = other.ifed;
        return *this;
    }
    /// Exchanges the headers of the two handles.
    void swap(fed_t& other)
    {
        fedhead_t* h = ifed;
        ifed = other.ifed;
        other.ifed = h;
    }

    // ---- Access ----
    cindex_t getDimension() const { return ifed->dim; }
    uint32_t size() const { return ifed->size; }
    bool isEmpty() const { return ifed->size == 0; }
    const_iterator begin() const { return const_iterator(ifed->first); }
    const_iterator end() const { return const_iterator(nullptr); }
    /// The first zone; the federation must not be empty.
    const dbm_t& front() const
    {
        assert(ifed->first != nullptr);
        return ifed->first->zone;
    }
    /// The header (borrowed), for identity tests and the header-level workers.
    const fedhead_t* getHead() const { return ifed; }
    /// True when the two handles share one header.
    bool sharesHeadWith(const fed_t& other) const { return ifed == other.ifed; }
    /// Makes the header private and returns it for the header-level workers (borrowed).
    fedhead_t* getPrivateHead()
    {
        makePrivate();
        return ifed;
    }
    /// A federation of dimension dim over a caller-made list of size nodes
    /// holding non-empty zones of that dimension; it takes the nodes.
    static fed_t adoptList(cindex_t dim, fdbm_t* first, uint32_t size);

    // ---- Assignment and emptying ----
    /// No zones, same dimension; a shared header is left to its other holders.
    void makeEmpty();
    /// No zones, dimension d.
    void makeEmptyOfDim(cindex_t d);
    /// Exactly the zone z (shared); an empty z gives the empty federation of its dimension.
    void assignZone(const dbm_t& z);
    /// Exactly a fresh copy of the closed, non-empty matrix m of the federation's dimension.
    void assignMatrix(const raw_t* m);
    /// The one zone where clocks are only non-negative (no change when already so).
    void makeUnconstrained();
    /// The one zone where every clock is 0 (no change when already so).
    void makeOrigin();
    /// Empties the federation, then links the n caller-made nodes in array order.
    void setNodes(fdbm_t* const* nodes, uint32_t n);
    /// Writes the nodes in list order into out (room for size()), leaves the
    /// federation empty and returns their number; the caller owns the nodes.
    uint32_t takeNodes(fdbm_t** out);
    /// Links a caller-made node holding a non-empty zone of the dimension in front.
    void pushNode(fdbm_t* node);
    /// Appends other's zones behind this one's and leaves other empty.
    /// Stealing from the handle itself does nothing.
    void stealZones(fed_t& other);
    /// The same with other's zones in front.
    void stealZonesInFront(fed_t& other);
    /// The same with the shorter list in front (this one's on equal sizes).
    void stealZonesShorterFirst(fed_t& other);
    /// Unlinks the first node holding exactly the handle z; true when one was removed.
    bool removeZone(const dbm_t& z);
    /// Unlinks every node holding an empty zone (only ever left inside an operation).
    void removeEmptyNodes();
    /// Hash-conses every zone's record in place (no value changes, no private copy).
    void internZones();
    /// Writes the bounds of each zone, in list order, into out (room for size(); borrowed).
    void collectMatrices(const raw_t** out) const;
    /// True when some node holds exactly the handle z.
    bool holdsNode(const dbm_t& z) const;
    /// True when some node holds an empty zone (never after a public operation).
    bool hasEmptyNode() const;
    /// See fedhead_t::hash.
    uint32_t hash(uint32_t seed = 0) const { return ifed->hash(seed); }
    /// Switches the merge heuristic of mergeReduce (on at start).
    static void setMergeHeuristic(bool on);

    // ---- Relations (read-only; zone by zone unless marked exact) ----
    /// Relation with the closed matrix m of the federation's dimension.
    relation_t compareMatrix(const raw_t* m) const;
    /// Different when d is not the dimension; Subset when empty.
    relation_t compareMatrixOfDim(const raw_t* m, cindex_t d) const;
    /// Relation with z; Different when the dimensions differ.
    relation_t compareZone(const dbm_t& z) const;
    /// Subset when every zone lies in a zone of g, Superset when every zone of
    /// g lies in a zone of this; Equal for a shared header.
    relation_t compareFed(const fed_t& g) const;
    /// Exact relations, on the unions (by subtraction where needed).
    relation_t compareFedExact(const fed_t& g) const;
    /// Exact relation with the closed matrix m of dimension d.
    relation_t compareMatrixExact(const raw_t* m, cindex_t d) const;
    /// Exact relation with z.
    relation_t compareZoneExact(const dbm_t& z) const;

    // ---- Inclusion and intersection tests (read-only) ----
    /// Every zone is included in m (true when empty).
    bool liesWithinMatrix(const raw_t* m) const;
    /// Every zone is included in z (true when empty).
    bool withinZone(const dbm_t& z) const;
    /// Some zone includes m.
    bool someZoneContainsMatrix(const raw_t* m) const;
    /// z is empty or some single zone includes it.
    bool coversZone(const dbm_t& z) const;
    /// d is the dimension and some zone equals m entry for entry.
    bool equalsMatrixSomewhere(const raw_t* m, cindex_t d) const;
    /// z has the dimension and is empty, or some zone equals it.
    bool equalsZoneSomewhere(const dbm_t& z) const;
    /// Some zone meets the closed matrix m.
    bool intersectsMatrix(const raw_t* m) const;
    /// z is not empty and some zone meets it.
    bool intersectsZone(const dbm_t& z) const;
    /// Some zone of this meets some zone of g.
    bool overlaps(const fed_t& g) const;
    /// Some zone meets the half-space x_i - x_j bounded by raw b.
    bool meetsConstraint(cindex_t i, cindex_t j, raw_t b) const;
    /// Exact: the union includes the matrix m of dimension d.
    bool coversMatrix(const raw_t* m, cindex_t d) const;
    /// Exact: the union of this lies in the union of g.
    bool includedIn(const fed_t& g) const;

    // ---- Union, intersection and subtraction ----
    /// Drops every zone included in or equal to m; true unless some zone
    /// strictly includes m. m must not be a matrix of this federation.
    bool dropIncludedZones(const raw_t* m);
    /// Adds z unless a zone includes it, dropping the zones it includes (pushed in front).
    void addZoneReduced(const dbm_t& z);
    /// The same with a fresh copy of the closed matrix m (not one of this federation).
    void addMatrixReduced(const raw_t* m);
    /// addZoneReduced for each zone of g in list order; an empty federation shares g's header.
    void addFedReduced(const fed_t& g);
    /// The zones of g with every clock unbounded above, added reduced into a new federation.
    static fed_t unboundedUnion(const fed_t& g);
    /// Removes zones included in a zone of the other list from both, then
    /// moves g's zones in (shorter list first), leaving g empty.
    void stealZonesReduced(fed_t& g);
    /// Becomes its intersection with z, merge-reduced; an empty z empties it.
    void intersectZone(const dbm_t& z);
    /// The same with the closed matrix m, which must not be a matrix of this federation.
    void intersectMatrix(const raw_t* m);
    /// Becomes the union of the pairwise intersections, merge-reduced.
    void intersectFed(const fed_t& g);
    /// Becomes itself minus the closed matrix m, which must not be a matrix of this federation.
    void subtractMatrix(const raw_t* m);
    /// The same with m's minimal graph given: bits with count constraints, as
    /// dbm_analyse_graph and then dbm_graph_drop_trivial_lower give it.
    void subtractMatrix(const raw_t* m, const uint32_t* bits, size_t count);
    /// Becomes itself minus z (z may be one of its own zones).
    void subtractZone(const dbm_t& z);
    /// Becomes itself minus g; empty when both share one header.
    void subtractFed(const fed_t& g);

    // ---- Workers of the set operations ----
    /// Subtracts the closed matrix m from every zone (dimension < 2: empties),
    /// with m's graph as for subtractMatrix when given (else worked out when needed).
    void subtractMatrixInPlace(const raw_t* m, const uint32_t* givenBits = nullptr, size_t givenCount = 0);
    /// Splits the zone of node (dimension >= 2, meeting m) along the
    /// constraints of m's minimal graph (bits with count constraints, implied
    /// lower bounds removed, count >= 1) that cut it. Returns the pieces of
    /// the zone minus m, last made first, and their number in pieces; node is
    /// reused or recycled.
    static fdbm_t* subtractCore(fdbm_t* node, const raw_t* m, const uint32_t* bits, size_t count,
                                uint32_t& pieces);
    /// Drops the zones of list 1 included in (or equal to) a zone of list 2 and
    /// the zones of list 2 strictly included in a zone of list 1.
    static void reduceMutual(fdbm_t*& first1, uint32_t& size1, fdbm_t*& first2, uint32_t& size2);
    /// Pairwise merge reduction of a list whose first `from` zones are reduced
    /// among themselves: drops included zones and merges pairs whose hull adds
    /// nothing. Mode 0 is the cheap test; modes 1 and 2 also look at the other zones.
    static void mergeReduce(fdbm_t*& first, uint32_t& size, cindex_t dim, uint32_t from, int mode);
    /// mergeReduce on this federation.
    void mergeReduce(uint32_t from = 0, int mode = 0);

    // ---- Clock operations, zone by zone (the dbm_t operation of the same name
    // on every zone, after making the header private); no zone is dropped ----
    /// Time passes: every upper bound of the clocks removed.
    void future();
    /// future with the clocks of the bit set kept still; a null set: plain future.
    void futureWithStopped(const uint32_t* stopped);
    /// Time runs back: lower bounds relaxed towards 0.
    void past();
    /// past with the clocks of the bit set kept still; a null set: plain past.
    void pastWithStopped(const uint32_t* stopped);
    /// Removes every upper bound of clock k.
    void freeUp(cindex_t k);
    /// Relaxes every lower bound of clock k to 0.
    void freeDown(cindex_t k);
    /// Removes every upper and difference bound.
    void freeAllUp();
    /// Relaxes every lower bound of every clock to 0.
    void freeAllDown();
    /// Removes every constraint on clock k but x_k >= 0.
    void unconstrainClock(cindex_t k);
    /// x_k := v.
    void assignClockValue(cindex_t k, int32_t v);
    /// x_i := x_j (i = j: nothing, no copy).
    void copyClock(cindex_t i, cindex_t j);
    /// x_k := x_k + v (v = 0: nothing, no copy).
    void incrementClock(cindex_t k, int32_t v);
    /// x_i := x_j + v (v = 0: copyClock, i = j: incrementClock).
    void updateClock(cindex_t i, cindex_t j, int32_t v);
    /// Exchanges clocks i and j.
    void swapClockPair(cindex_t i, cindex_t j);
    /// Strict finite bounds of row k (upper bounds of clock k) made non-strict.
    void relaxUpClock(cindex_t k);
    /// Strict finite bounds of column k (lower bounds of clock k) made non-strict.
    void relaxDownClock(cindex_t k);
    /// Every strict finite bound made non-strict.
    void relaxAll();
    /// Max-bound extrapolation of every zone (bound arrays as dbm_extrapolate_max).
    void extrapolateMax(const int32_t* max);
    /// The column variant of max-bound extrapolation.
    void extrapolateMaxColumns(const int32_t* max);
    /// Lower/upper-bound extrapolation of every zone.
    void extrapolateLowerUpper(const int32_t* lower, const int32_t* upper);
    /// The column variant of lower/upper-bound extrapolation.
    void extrapolateLowerUpperColumns(const int32_t* lower, const int32_t* upper);

    // ---- Changes that can drop zones: true when a zone is left ----
    /// Non-strict finite upper bounds made strict.
    bool strictUpperBounds();
    /// Non-strict lower bounds made strict.
    bool strictLowerBounds();
    /// Adds x_i - x_j bounded by raw b.
    bool constrainOne(cindex_t i, cindex_t j, raw_t b);
    /// Adds n constraints at once.
    bool constrainMany(const constraint_t* constraints, size_t n);
    /// Adds n constraints whose i and j index the clock table.
    bool constrainIndexed(const cindex_t* table, const constraint_t* constraints, size_t n);
    bool constrainIndexed(const cindex_t* table, const std::vector<constraint_t>& constraints);
    bool constrainIndexed(const cindex_t* table, const constraint_t* first, const constraint_t* last);
    /// Adds x_k = v.
    bool pinClock(cindex_t k, int32_t v);

    /// Splits the zones on the constraints of [first, last) so that each lies
    /// on one side of each, extrapolates each part (max bounds, column rules),
    /// restores the constraints it satisfied, then mergeReduce.
    void splitExtrapolateKeepDiagonals(const constraint_t* first, const constraint_t* last, const int32_t* max);

    // ---- Bounds and queries (read-only) ----
    /// The largest raw Z[k][0]; INT32_MIN when empty.
    raw_t largestUpperBound(cindex_t k) const;
    /// The largest finite dbm_t::boundOf(k) over the zones; DBM_BOUND_MINUS_INFINITY
    /// when empty, DBM_BOUND_INFINITY when no zone gives a finite value.
    int32_t largestBoundOf(cindex_t k) const;
    /// Some zone has every clock unbounded above.
    bool hasUnboundedZone() const;
    bool containsOrigin() const;
    /// Some zone holds the real point (n doubles, the reference value first), tolerance 1e-14.
    bool holdsRealPoint(const double* point, cindex_t n) const;
    /// Some zone holds the integer point (n values, the reference value first) exactly.
    bool holdsIntPoint(const int32_t* point, cindex_t n) const;

    // ---- Zones from the federation ----
    /// The zone of only the lower bounds x_i > lower[i], each tightened to the
    /// tightest lower bound of clock i in any zone.
    dbm_t lowerBoundZone(const int32_t* lower) const;
    /// The first zone becomes the convex hull of all; the others are dropped.
    void mergeToHull();
    /// mergeToHull, then the hull with m (an empty federation becomes m).
    void hullWithMatrix(const raw_t* m);
    /// mergeToHull, then the hull with z (an empty federation becomes z).
    void hullWithZone(const dbm_t& z);
    /// mergeToHull, then the hull with the hull of g's zones.
    void hullWithFed(const fed_t& g);

    // ---- Clock sets ----
    /// Every zone becomes one of dimension d whose clock i is old clock
    /// table[i], or a new clock (only non-negative) for -1; d < 2: the one-clock zone.
    void mapClocks(const int32_t* table, cindex_t d);
    /// Moves the zones from the clocks of oldSet to those of newSet (bit sets
    /// of words words); writes indexTable[c] = new index of each clock of
    /// newSet. Equal sets change nothing, not even the table.
    void changeClocks(const uint32_t* oldSet, const uint32_t* newSet, cindex_t words, cindex_t* indexTable);

    // ---- Valuations, text and delays of real-valued points ----
    /// A point of the first zone (see dbm_t::pickValuation). Throws
    /// std::out_of_range "No clock valuation for empty federations" when empty.
    void pickValuation(double* point, cindex_t n, bool* freeFlags = nullptr) const;
    std::vector<double>& pickValuation(std::vector<double>& point, bool* freeFlags = nullptr) const;
    /// The zones' texts joined by " || "; "false" when empty.
    std::string describe(const ClockNames& names) const;
    /// The least delay after which the point lies in some zone, with the bound
    /// and strictness it comes from (written when both are given). False when none.
    bool realPointEntryDelay(double* point, cindex_t n, double* delay, double* limit = nullptr,
                             bool* strict = nullptr) const;
    /// The least delay (entry) bringing the point into the federation and the
    /// largest (exit) up to which it stays in it through consecutive zones;
    /// exit is +infinity when unbounded. Limits are tracked when both pairs of
    /// limit outputs are given. False (exit 0) when no delay reaches it.
    bool realPointDelayWindow(double* point, cindex_t n, double* entry, double* exit, double* entryLimit = nullptr,
                              bool* entryStrict = nullptr, double* exitLimit = nullptr,
                              bool* exitStrict = nullptr) const;
    /// The largest backward delay of the point, at most limit, over the zones; true when positive.
    bool largestPastDelay(double* point, cindex_t n, double* delay, double limit) const;
    /// How far the point can move back in time through a chain of zones; 0
    /// when n <= 1 or no zone holds it.
    long double maxSlackOfPoint(const double* point, cindex_t n) const;

    // ---- Reductions ----
    /// See fedhead_t::removeMutuallyIncluded.
    void removeMutuallyIncluded();
    /// Exact: drops each zone that lies in the union of the others.
    void reduceByInclusionInRest();
    /// Drops every zone that some single zone of g includes.
    void removeIncludedInFed(const fed_t& g);
    /// Replaces the zones by fewer ones built from the convex hull when that pays.
    void hullReduce();
    /// Merges zones pairwise through hulls, exactly.
    void expensiveReducePair();
    /// expensiveReducePair and hullReduce on groups of zones whose closures meet.
    void partitionReduce();
    /// Adds the widened copy of every zone, keeping the zones themselves.
    void unionWithOpened();
    /// Makes every clock other than k equal to 0 in every zone, drops emptied
    /// zones and returns the largest upper-bound constant of k (0 when none).
    int32_t largestValueWithOthersZero(cindex_t k);

    // ---- Faces (new federations) ----
    /// The points where some clock sits at a non-strict lower bound of its
    /// zone and no other zone continues below it.
    fed_t lowerFacets() const;
    /// The same with non-strict upper bounds.
    fed_t upperFacets() const;

    // ---- Backward operations (r: an optional restriction matrix, null when absent) ----
    /// Becomes the points from which some zone is reached by delay without
    /// meeting the closed matrix m of dimension d.
    void predtMatrix(const raw_t* m, cindex_t d, const raw_t* r = nullptr);
    /// The same avoiding the zone b (empty: the past).
    void predtZone(const dbm_t& b, const raw_t* r = nullptr);
    /// The same avoiding every zone of bad, zone by zone of this federation.
    void predtFed(const fed_t& bad, const raw_t* r = nullptr);
    /// Whether this federation lies in the predecessors of g avoiding bad.
    bool isPredtStable(const fed_t& g, const fed_t& bad) const;
    /// Some zone has every upper bound strictly looser than m's.
    bool hasZoneAboveUpperBounds(const raw_t* m) const;
    /// Subtracts m (unless hasZoneAboveUpperBounds), then past; m is not a matrix of this federation.
    void subtractMatrixThenPast(const raw_t* m);
    /// The same with z (empty: only past).
    void subtractZoneThenPast(const dbm_t& z);
    /// Each zone of g as subtractMatrixThenPast; no past once this is empty.
    void subtractFedThenPast(const fed_t& g);

private:
    void release()
    {
        if (--ifed->refcount == 0) fedhead_t::recycle(ifed);
    }
    /// Gives this handle a header of its own (the copied list is reversed).
    void makePrivate();
    /// Replaces the list of a private header by the given one.
    void setList(fdbm_t* first, uint32_t size);
    /// Applies op to every zone of the private federation, dropping emptied ones.
    template <typename Op>
    bool dropWhere(Op op);
    template <typename Op>
    void forEachZone(Op op);

    fedhead_t* ifed;  // never null; an empty federation is a header without nodes
};

} // namespace dbm

/// The zone a minus the closed matrix b (dimension d) as a new federation.
dbm::fed_t dbm_minus_matrix(const raw_t* a, const raw_t* b, cindex_t d);

/// The current figures of the header and node pools.
dbm::FedPoolFigures dbm_fed_pool_figures();
