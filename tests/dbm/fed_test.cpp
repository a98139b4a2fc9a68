/*
 * Checks how a federation, a list of zones behind a reference-counted header, behaves when its
 * list is copied, emptied, refilled, spliced, hashed and interned. Most tests build small
 * two-dimensional federations from upper bounds on x1, so a list can be read off as a row of
 * numbers. They run one operation and compare the zones in list order, since order is part of what
 * is promised here. Pointer comparisons on headers, nodes and records show whether storage is
 * shared or reused, which equal contents alone would not reveal. The pool test depends on counters
 * kept for the whole process, so it measures changes from a snapshot.
 */
#include "dbm/fed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dbm/fed_oracle.h"

using dbm::dbm_t;
using dbm::fdbm_t;
using dbm::fed_t;
using dbm::fedhead_t;
using namespace fed_oracle;
using zone_oracle::closedZone;

namespace {

// x1 <= c (dimension 2).
Matrix upTo(int c) { return closedZone(2, {{1, 0, dbm_raw_le(c)}}); }

// The bounds rise with the position, so any reordering of the list shows up in a comparison.
std::vector<Matrix> threeZones() { return {upTo(1), upTo(2), upTo(3)}; }

// A federation held by a static object: made before main and released after
// it, so the pools must be set up on demand and still be there at the end.
fed_t staticFed = fedOf(2, {upTo(7)});

TEST(FedStructure, StaticFederationSurvivesUntilExit)
{
    ASSERT_EQ(1u, staticFed.size());
    EXPECT_EQ(upTo(7), matrixOf(staticFed.front()));
}

// Three levels are told apart: the header, the node list and the matrix records. Making g private
// replaces the first two and keeps the records, until a constraint really tightens a zone.
TEST(FedStructure, CopySharesAndChangingTheCopyLeavesTheOriginal)
{
    fed_t f = fedOf(2, threeZones());
    fed_t g = f;
    EXPECT_TRUE(g.sharesHeadWith(f));

    // The largest bound is 3, so x1 <= 5 cuts nothing. Any difference seen afterwards comes from
    // the split itself.
    g.constrainOne(1, 0, dbm_raw_le(5));  // changes no zone, but makes g private
    EXPECT_FALSE(g.sharesHeadWith(f));
    EXPECT_EQ(threeZones(), zonesOf(f));
    std::vector<Matrix> reversed = threeZones();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(reversed, zonesOf(g)) << "the private copy lists the zones in reverse order";

    // The matrices are shared, not copied.
    auto fi = f.begin();
    // The reversal puts the counterpart of f's first zone at the third place in g, hence the two
    // steps.
    auto gi = g.begin();
    ++gi;
    ++gi;
    EXPECT_EQ(fi->getRecord(), gi->getRecord());

    // g already owns its header, so this call does not reverse the list again: bounds 3, 2, 1
    // become 2, 2, 1. The record that f still uses must not be changed in place.
    g.constrainOne(1, 0, dbm_raw_le(2));
    EXPECT_EQ(threeZones(), zonesOf(f));
    EXPECT_EQ((std::vector<Matrix>{upTo(2), upTo(2), upTo(1)}), zonesOf(g));
}

TEST(FedStructure, EmptyingAndAssigning)
{
    fed_t f = fedOf(2, threeZones());
    fed_t g = f;
    const fedhead_t* shared = f.getHead();
    g.makeEmpty();
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(2u, g.getDimension());
    EXPECT_NE(shared, g.getHead());
    EXPECT_EQ(3u, f.size()) << "the other sharer keeps its zones";

    // dbm_t(4) is an empty zone of dimension 4, while g had dimension 2, so the assignment has to
    // change the dimension although it adds no zone.
    g.assignZone(dbm_t(4));
    EXPECT_TRUE(g.isEmpty());
    EXPECT_EQ(4u, g.getDimension()) << "an empty zone gives the empty federation of its dimension";

    // The argument refers into a node of f's own list. If the old nodes were released before the
    // zone was taken over, the reference would point at a recycled node.
    f.assignZone(f.front());  // the zone comes from the list being replaced
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(upTo(1), matrixOf(f.front()));

    Matrix m = upTo(4);
    f.assignMatrix(m.data());
    EXPECT_EQ(std::vector<Matrix>{m}, zonesOf(f));

    f.makeEmptyOfDim(3);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(3u, f.getDimension());
}

// Record identity is the point here: repeating the operation on a zone that already has the wanted
// value must not fetch a new matrix.
TEST(FedStructure, OriginAndUnconstrainedKeepAnExistingRecord)
{
    fed_t f(3);
    f.makeOrigin();
    const dbm::matrix_t* record = f.front().getRecord();
    f.makeOrigin();
    EXPECT_EQ(record, f.front().getRecord());
    EXPECT_TRUE(f.front().containsOrigin());

    f.makeUnconstrained();
    record = f.front().getRecord();
    f.makeUnconstrained();
    EXPECT_EQ(record, f.front().getRecord());
    EXPECT_EQ(zone_oracle::unconstrained(3), matrixOf(f.front()));

    // With dimension 1 there is only one non-empty zone, so its record is the shared one-clock
    // matrix and not one of its own.
    fed_t one(1);
    one.makeUnconstrained();
    EXPECT_EQ(dbm_one_clock_matrix(), one.front().getRecord());
}

TEST(FedStructure, NodesInAndOut)
{
    fed_t f = fedOf(2, threeZones());
    fdbm_t* nodes[3];
    // The array needs room for f.size() pointers. After the call the caller holds the nodes and f
    // is empty, so they must be given back, as setNodes does below, or recycled.
    ASSERT_EQ(3u, f.takeNodes(nodes));
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(upTo(1), matrixOf(nodes[0]->zone));
    EXPECT_EQ(upTo(3), matrixOf(nodes[2]->zone));
    fdbm_t* swapped[3] = {nodes[2], nodes[1], nodes[0]};
    f.setNodes(swapped, 3);
    EXPECT_EQ((std::vector<Matrix>{upTo(3), upTo(2), upTo(1)}), zonesOf(f));

    // z is a separate handle and not a reference into the list, so it can still be passed to the
    // second removeZone, when its node is gone and the answer must be false.
    dbm_t z = f.front();
    EXPECT_TRUE(f.holdsNode(z));
    EXPECT_TRUE(f.removeZone(z));
    EXPECT_FALSE(f.removeZone(z));
    EXPECT_EQ((std::vector<Matrix>{upTo(2), upTo(1)}), zonesOf(f));
    EXPECT_FALSE(f.hasEmptyNode());

    // Two slots suffice because one of the three zones was removed above. The pointers are
    // borrowed from the zones of f and follow the list order.
    const raw_t* matrices[2];
    f.collectMatrices(matrices);
    EXPECT_EQ(f.front().getMatrix(), matrices[0]);
}

// The other federation has three zones in each case. The shorter-first variant is run with 2, 4
// and 3 zones on this side, which covers both outcomes and the tie, where this federation's zones
// stay in front.
TEST(FedStructure, StealingOrders)
{
    struct Case {
        const char* name;
        void (fed_t::*steal)(fed_t&);
        size_t thisZones;
        std::vector<int> expected;  // upper bounds of the result in order
    };
    // This holds bounds 1.., the other 10..; stealing leaves the other empty.
    const Case cases[] = {
        {"behind", &fed_t::stealZones, 2, {1, 2, 10, 11, 12}},
        {"in front", &fed_t::stealZonesInFront, 2, {10, 11, 12, 1, 2}},
        {"shorter first (this)", &fed_t::stealZonesShorterFirst, 2, {1, 2, 10, 11, 12}},
        {"shorter first (other)", &fed_t::stealZonesShorterFirst, 4, {10, 11, 12, 1, 2, 3, 4}},
        {"shorter first (equal)", &fed_t::stealZonesShorterFirst, 3, {1, 2, 3, 10, 11, 12}},
    };
    // Both federations are rebuilt for each case, because stealing empties one and changes the
    // other.
    for (const Case& c : cases) {
        std::vector<Matrix> mine;
        for (size_t k = 1; k <= c.thisZones; ++k) mine.push_back(upTo(static_cast<int>(k)));
        fed_t f = fedOf(2, mine);
        fed_t g = fedOf(2, {upTo(10), upTo(11), upTo(12)});
        (f.*c.steal)(g);
        std::vector<Matrix> expected;
        for (int b : c.expected) expected.push_back(upTo(b));
        EXPECT_EQ(expected, zonesOf(f)) << c.name;
        EXPECT_TRUE(g.isEmpty()) << c.name;
    }
}

TEST(FedStructure, StealingFromItselfIsANoOp)
{
    fed_t f = fedOf(2, threeZones());
    f.stealZones(f);
    f.stealZonesInFront(f);
    f.stealZonesShorterFirst(f);
    f.stealZonesReduced(f);
    EXPECT_EQ(threeZones(), zonesOf(f));

    // Another handle on the same header is a second federation: both become private first.
    fed_t g = f;
    // f and g name the same three nodes here. Linking that list behind itself would make a cycle,
    // so each side needs its own nodes first, giving 3 + 3 = 6.
    f.stealZones(g);
    EXPECT_EQ(6u, f.size());
    EXPECT_TRUE(g.isEmpty());
    size_t walked = 0;
    // The limit of 10 steps turns a cyclic list into a failed count instead of a test that hangs.
    for (auto it = f.begin(); it != f.end() && walked < 10; ++it) ++walked;
    EXPECT_EQ(6u, walked) << "the list must end";
}

// f and g hold the same three zones in different orders, while h lacks x1 <= 2. The seed must
// change the result too, and it is all that is left when there are no zones, whatever the
// dimension.
TEST(FedStructure, HashIgnoresOrderAndTakesTheSeedLast)
{
    fed_t f = fedOf(2, threeZones());
    fed_t g = fedOf(2, {upTo(3), upTo(1), upTo(2)});
    fed_t h = fedOf(2, {upTo(3), upTo(1)});
    EXPECT_EQ(f.hash(7), g.hash(7));
    EXPECT_NE(f.hash(7), h.hash(7));
    EXPECT_NE(f.hash(7), f.hash(8));
    EXPECT_EQ(fed_t(2).hash(5), fed_t(3).hash(5)) << "no zones: only the seed";
}

TEST(FedStructure, PoolsGrowByBlocksAndReuseTheLastFreed)
{
    fdbm_t* node = fdbm_t::create();
    fdbm_t::recycle(node);
    // This create takes the node out of the pool again, which is why it is recycled a second time
    // below.
    EXPECT_EQ(node, fdbm_t::create()) << "the most recently freed node comes back first";
    fdbm_t::recycle(node);
    fedhead_t* head = fedhead_t::create(2);
    fedhead_t::recycle(head);
    EXPECT_EQ(head, fedhead_t::create(2));
    fedhead_t::recycle(head);

    // Exhaust the free lists, then one more element opens exactly one block.
    dbm::FedPoolFigures before = dbm_fed_pool_figures();
    // The loops count up to the snapshot in before, since the live figures fall with each create.
    std::vector<fedhead_t*> heads;
    for (uint32_t k = 0; k < before.freeHeaders; ++k) heads.push_back(fedhead_t::create(2));
    std::vector<fdbm_t*> nodes;
    for (uint32_t k = 0; k < before.freeNodes; ++k) nodes.push_back(fdbm_t::create());
    dbm::FedPoolFigures drained = dbm_fed_pool_figures();
    EXPECT_EQ(0u, drained.freeHeaders);
    EXPECT_EQ(0u, drained.freeNodes);
    EXPECT_EQ(before.headerBlocks, drained.headerBlocks);
    heads.push_back(fedhead_t::create(2));
    nodes.push_back(fdbm_t::create());
    dbm::FedPoolFigures grown = dbm_fed_pool_figures();
    EXPECT_EQ(before.headerBlocks + 1, grown.headerBlocks);
    EXPECT_EQ(before.nodeBlocks + 1, grown.nodeBlocks);
    // One element of the new block is already handed out, so 199 and 599 free ones mean blocks of
    // 200 headers and 600 nodes.
    EXPECT_EQ(199u, grown.freeHeaders);
    EXPECT_EQ(599u, grown.freeNodes);
    for (fedhead_t* h : heads) fedhead_t::recycle(h);
    for (fdbm_t* n : nodes) fdbm_t::recycle(n);
}

// Interning changes which record a zone points to but not its value, so it can work on the shared
// list: g sees the merged records as well and no private copy is needed.
TEST(FedStructure, InterningSharesEqualRecordsWithoutCopyingTheHeader)
{
    fed_t f = fedOf(2, {upTo(4), upTo(4)});
    fed_t g = f;
    EXPECT_NE(f.begin()->getRecord(), (++f.begin())->getRecord());
    f.internZones();
    EXPECT_TRUE(g.sharesHeadWith(f));
    EXPECT_EQ(f.begin()->getRecord(), (++f.begin())->getRecord());
}

} // namespace
