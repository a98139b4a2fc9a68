#include "dbm/encoded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/data_allocator.h"
#include "dbm/closure.h"
#include "dbm/extrapolation.h"
#include "dbm/clocks.h"
#include "dbm/graph.h"
#include "dbm/relations.h"
#include "dbm/union_convexity.h"
#include "dbm/zone_oracle.h"

using namespace zone_oracle;

namespace {

// Hands out plain blocks and remembers the size of the last one.
class Blocks {
public:
    ~Blocks()
    {
        for (uint32_t* b : blocks) delete[] b;
    }
    static uint32_t* alloc(size_t words, base::DataAllocator* self)
    {
        Blocks* me = reinterpret_cast<Blocks*>(self);
        me->last = words;
        me->blocks.push_back(new uint32_t[words]);
        return me->blocks.back();
    }
    base::DataAllocator* handle() { return reinterpret_cast<base::DataAllocator*>(this); }
    size_t last = 0;

private:
    std::vector<uint32_t*> blocks;
};

struct Encoding {
    const uint32_t* enc;
    size_t allocated;  // words asked for, reserve included
};

constexpr size_t RESERVE = 2;

Encoding encode(Blocks& blocks, const Matrix& m, cindex_t n, bool graph, bool allow16)
{
    uint32_t* b = dbm_encode(m.data(), n, graph, allow16, blocks.handle(), &Blocks::alloc, nullptr, RESERVE);
    return {b + RESERVE, blocks.last};
}

Encoding encodeAnalysed(Blocks& blocks, const Matrix& m, cindex_t n, bool allow16)
{
    std::vector<uint32_t> bits((static_cast<size_t>(n) * n + 31) / 32 + 1);
    size_t count = dbm_analyse_graph(m.data(), n, bits.data());
    uint32_t* b = dbm_encode_analysed(m.data(), n, bits.data(), count, allow16, blocks.handle(), &Blocks::alloc,
                                      nullptr, RESERVE);
    return {b + RESERVE, blocks.last};
}

Matrix decode(const uint32_t* enc, cindex_t n)
{
    Matrix out(static_cast<size_t>(n) * n, 0);
    EXPECT_EQ(n, dbm_decode(out.data(), enc));
    return out;
}

std::vector<uint32_t> graphBits(const Matrix& m, cindex_t n, size_t* count)
{
    std::vector<uint32_t> bits((static_cast<size_t>(n) * n + 31) / 32 + 1, 0);
    *count = dbm_analyse_graph(m.data(), n, bits.data());
    return bits;
}

// A zone related to b in a random way: equal, inside, around or unrelated.
Matrix relatedZone(Generator& gen, const Matrix& b, cindex_t n, int top)
{
    Matrix other = gen.zone(n, top, static_cast<int>(n));
    switch (gen.range(0, 3)) {
    case 0: return b;
    case 1: {
        Matrix inside = b;
        if (dbm_intersect(inside.data(), other.data(), n)) return inside;
        return b;
    }
    case 2: {
        Matrix around = b;
        dbm_hull_into(around.data(), other.data(), n);
        return around;
    }
    default: return other;
    }
}

// The bounds of m's minimal graph, as a zone that is not stored gives them.
std::vector<dbm::CellBound> graphBounds(const Matrix& m, cindex_t n)
{
    std::vector<dbm::CellBound> bounds(static_cast<size_t>(n) * n);
    bounds.resize(dbm_graph_bounds(m.data(), n, nullptr, bounds.data()));
    return bounds;
}

// What each way of testing the exact union of a and b answers, by name: on
// the matrices, with b's stored minimal graph, on both graphs with b
// decoded (b stored as a full copy or as its graph), and on both graphs
// with b's graph not decoded.
std::vector<std::pair<std::string, bool>> exactUnionAnswers(Blocks& blocks, const Matrix& a, const Matrix& b,
                                                            cindex_t n)
{
    std::vector<std::pair<std::string, bool>> answers;
    answers.emplace_back("the matrices", dbm_unites_exactly(a.data(), b.data(), n));
    const std::vector<dbm::CellBound> aGraph = graphBounds(a, n);
    for (bool allow16 : {false, true}) {
        const Encoding full = encode(blocks, b, n, false, allow16);
        const Encoding graph = encodeAnalysed(blocks, b, n, allow16);
        const std::string bits = allow16 ? " (16-bit)" : "";
        answers.emplace_back("b's stored graph" + bits, dbm_unites_exactly(a.data(), b.data(), n, graph.enc));
        answers.emplace_back("both graphs, b a full copy" + bits,
                             dbm_unites_exactly_by_graphs(a.data(), aGraph.data(), aGraph.size(), b.data(), n, full.enc));
        answers.emplace_back("both graphs, b decoded" + bits,
                             dbm_unites_exactly_by_graphs(a.data(), aGraph.data(), aGraph.size(), b.data(), n, graph.enc));
        if (dbm_encoded_is_graph(graph.enc)) {
            std::vector<raw_t> row(n), column(n), room(2 * static_cast<size_t>(n) * n);
            dbm_encoded_clock_bounds(graph.enc, n, row.data(), column.data());
            answers.emplace_back("both graphs, b not decoded" + bits,
                                 dbm_unites_exactly_with_graph(a.data(), n, aGraph.data(), aGraph.size(), graph.enc,
                                                               row.data(), column.data(), room.data()));
        }
    }
    return answers;
}

// Everything about encodings of random zones of dimensions 1 to 20, in every
// layout the writers choose, against the plain matrix operations.
TEST(EncodedZone, RoundTripAndComparisonsAcrossDimensionsAndLayouts)
{
    Generator gen(77);
    Blocks blocks;
    std::set<uint32_t> layouts;
    for (cindex_t n = 1; n <= 20; ++n) {
        for (int t = 0; t < 40; ++t) {
            // Small and large constants: 16-bit values fit only the first.
            int top = t % 3 == 2 ? 40000 : 6;
            Matrix b = n == 1 ? Matrix{DBM_LE_ZERO} : gen.zone(n, top, gen.range(1, 3 * static_cast<int>(n)));
            Matrix a = n == 1 ? b : relatedZone(gen, b, n, top);
            for (int variant = 0; variant < 5; ++variant) {
                bool graph = variant >= 2;
                bool allow16 = variant == 1 || variant == 3 || variant == 4;
                Encoding e = variant == 4 ? encodeAnalysed(blocks, b, n, true) : encode(blocks, b, n, graph, allow16);
                SCOPED_TRACE("dimension " + std::to_string(n) + ", trial " + std::to_string(t) + ", variant " +
                             std::to_string(variant) + ", header " + std::to_string(e.enc[0]) + show(b, n));
                layouts.insert(dbm_encoded_type_code(e.enc));
                ASSERT_EQ(n, dbm_encoded_dim(e.enc));
                ASSERT_EQ(e.allocated, dbm_encoded_words(e.enc) + RESERVE);
                ASSERT_EQ(b, decode(e.enc, n));
                if (n >= 3 && !allow16) {
                    EXPECT_EQ(0u, e.enc[0] & 0x10000) << "16-bit values only when allowed";
                }

                EXPECT_TRUE(dbm_equals_encoded(b.data(), n, e.enc));
                EXPECT_EQ(a == b, dbm_equals_encoded(a.data(), n, e.enc));
                EXPECT_EQ(a == b, dbm_equals_by_decoding(a.data(), n, e.enc));
                size_t count;
                std::vector<uint32_t> bits = graphBits(a, n, &count);
                EXPECT_EQ(a == b, dbm_equals_encoded_analysed(a.data(), n, bits.data(), &count, e.enc));

                relation_t exact = dbm_compare(a.data(), b.data(), n);
                Matrix buffer(static_cast<size_t>(n) * n, 0);
                EXPECT_EQ(exact, dbm_compare_encoded(a.data(), n, e.enc, buffer.data()));
                relation_t cheap = dbm_compare_encoded(a.data(), n, e.enc, nullptr);
                if (n >= 2) {
                    EXPECT_EQ((exact & DBM_SUBSET) ? DBM_SUBSET : DBM_DIFFERENT, cheap) << "no decoding without a buffer";
                }
                relation_t shortcut = dbm_compare_encoded_shortcut(a.data(), n, e.enc, buffer.data());
                EXPECT_EQ(exact == DBM_EQUAL ? DBM_SUBSET : exact, shortcut == DBM_EQUAL ? DBM_SUBSET : shortcut);

                Matrix hull = a;
                dbm_hull_with_encoded(hull.data(), n, e.enc, buffer.data());
                Matrix expected = a;
                dbm_hull_into(expected.data(), b.data(), n);
                EXPECT_EQ(expected, hull);

                EXPECT_EQ(dbm_contains_origin(b.data(), n), dbm_encoded_contains_origin(e.enc));

                size_t wanted;
                std::vector<uint32_t> full = graphBits(b, n, &wanted);
                std::vector<uint32_t> read(full.size(), 0);
                Matrix decoded(static_cast<size_t>(n) * n, 0);
                EXPECT_EQ(wanted, dbm_read_encoded_graph(read.data(), e.enc, false, decoded.data()));
                EXPECT_EQ(b, decoded);
                read.back() = full.back();  // the spare word is not part of the graph
                EXPECT_EQ(full, read) << "the stored graph with its implied lower bounds restored";
            }
        }
    }
    EXPECT_EQ((std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6}), layouts) << "every layout was written";
}

// The quick tests before an exact union read full copies in place exactly as
// the decoded matrices, and reject only pairs whose union is not convex:
// up to two clocks, some point of a grid fine enough for every region lies
// in the hull and in neither zone.
TEST(EncodedZone, QuickUnionTestsReadFullCopiesInPlace)
{
    Generator gen(909);
    Blocks blocks;
    int fullCopiesRead = 0, graphsRejected = 0;
    for (int round = 0; round < 600; ++round) {
        const cindex_t n = static_cast<cindex_t>(round < 200 ? 2 : gen.range(3, 5));
        const Matrix a = gen.zone(n, 4, static_cast<int>(n));
        // Neighbouring zones: a shifted or cut along one bound, or another zone.
        Matrix b = relatedZone(gen, a, n, 4);
        if (gen.coin()) {
            b = a;
            const constraint_t c = gen.constraint(n, 4);
            Matrix cut = b;
            if (dbm_constrain_one(cut.data(), n, c.i, c.j, c.value)) b = cut;
        }
        const bool may = dbm_may_unite(a.data(), b.data(), n);
        const bool bounds = dbm_union_bounds_may_be_convex(a.data(), b.data(), n);
        const bool unites = dbm_unites_exactly(a.data(), b.data(), n);
        for (bool allow16 : {false, true}) {
            const Encoding full = encode(blocks, b, n, false, allow16);
            EXPECT_EQ(may, dbm_may_unite_encoded(a.data(), n, full.enc)) << show(a, n) << show(b, n);
            // The small forms (an unconstrained zone is one word) pass untested.
            bool done = false;
            const bool boundsInPlace = dbm_union_bounds_may_be_convex_encoded(a.data(), n, full.enc, &done);
            EXPECT_EQ(done ? bounds : true, boundsInPlace) << show(a, n) << show(b, n);
            fullCopiesRead += done;
            bool exactInPlace = false;
            const bool unitesInPlace = dbm_unites_exactly_encoded(a.data(), n, full.enc, &exactInPlace);
            EXPECT_EQ(done, exactInPlace) << show(a, n) << show(b, n);
            EXPECT_EQ(exactInPlace && unites, unitesInPlace) << show(a, n) << show(b, n);
            // Whatever layout the writer picks, a rejection is the raw test's.
            const Encoding any = encode(blocks, b, n, true, allow16);
            if (any.enc[0] & (1u << 18)) {
                EXPECT_FALSE(dbm_unites_exactly_encoded(a.data(), n, any.enc, &done) || done) << "a graph is decoded first";
            }
            if (!dbm_may_unite_encoded(a.data(), n, any.enc)) {
                EXPECT_FALSE(may) << show(a, n) << show(b, n);
            }
            if (!dbm_union_bounds_may_be_convex_encoded(a.data(), n, any.enc, &done)) {
                EXPECT_FALSE(bounds) << show(a, n) << show(b, n);
                graphsRejected += (any.enc[0] & (1u << 18)) != 0;
            } else if (done) {
                EXPECT_TRUE(bounds) << show(a, n) << show(b, n);
            }
        }
        if ((may && bounds) || n > 3)
            continue;
        EXPECT_FALSE(unionConvexOnGrid(a, b, n, 10)) << "rejected a convex union of" << show(a, n) << show(b, n);
    }
    EXPECT_GT(fullCopiesRead, 1000) << "most full copies are read in place";
    EXPECT_GT(graphsRejected, 25) << "and minimal graphs rejected before decoding";
}

// An exact union test given b's stored minimal graph tests only the graph's
// bounds of b past the single-clock pairs, and answers as the test on the
// matrices alone: on halves of a zone cut along one bound (convex unions),
// zones with one bound moved and unrelated zones, up to twelve clocks.
TEST(EncodedZone, ExactUnionWithAStoredGraphAnswersAsTheMatrices)
{
    Generator gen(919);
    Blocks blocks;
    int convex = 0, graphs = 0;
    for (int round = 0; round < 900; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 12));
        const Matrix z = gen.zone(n, 6, gen.range(1, 2 * static_cast<int>(n)));
        Matrix a = z, b = relatedZone(gen, z, n, 6);
        const constraint_t c = gen.constraint(n, 6);
        // z <= c and z beyond c, each with or without the border; or a bound moved.
        cutOrMoveBound(z, n, c, round % 3, [&] { return gen.coin() ? 0 : 1; }, a, b);
        if (gen.coin()) std::swap(a, b);
        const bool unites = dbm_unites_exactly(a.data(), b.data(), n);
        convex += unites;
        for (bool allow16 : {false, true}) {
            for (bool graph : {false, true}) {
                const Encoding e = encode(blocks, b, n, graph, allow16);
                graphs += (e.enc[0] & (1u << 18)) != 0;
                ASSERT_EQ(unites, dbm_unites_exactly(a.data(), b.data(), n, e.enc))
                    << "header " << e.enc[0] << show(a, n) << show(b, n);
            }
            const Encoding analysed = encodeAnalysed(blocks, b, n, allow16);
            ASSERT_EQ(unites, dbm_unites_exactly(a.data(), b.data(), n, analysed.enc)) << show(a, n) << show(b, n);
        }
    }
    EXPECT_GT(convex, 150) << "the cases cover convex unions";
    EXPECT_GT(graphs, 600) << "of zones stored as minimal graphs";
}

// Unions whose convexity no pair of clocks with the same two bounds in both
// zones shows: halves of a box cut along a difference of clocks, whose
// closures differ in every pair. Each way of testing answers "exact" where
// the union is convex, and only there.
TEST(EncodedZone, ExactUnionOfHalvesThatShareNoPairOfBounds)
{
    const UnionCase cases[] = {
        {"[0,5] x [0,5] cut along x2 - x1 = 2", 3,
         {{1, 0, dbm_raw_le(5)}, {2, 0, dbm_raw_le(5)}, {2, 1, dbm_raw_le(2)}},
         {{1, 0, dbm_raw_le(3)}, {0, 2, dbm_raw_le(-2)}, {2, 0, dbm_raw_le(5)}, {1, 2, dbm_raw_le(-2)}}, true},
        {"the same, one half strict on the cut", 3,
         {{1, 0, dbm_raw_le(5)}, {2, 0, dbm_raw_le(5)}, {2, 1, dbm_raw_lt(2)}},
         {{1, 0, dbm_raw_le(3)}, {0, 2, dbm_raw_le(-2)}, {2, 0, dbm_raw_le(5)}, {1, 2, dbm_raw_le(-2)}}, true},
        {"the same, both halves strict on the cut", 3,
         {{1, 0, dbm_raw_le(5)}, {2, 0, dbm_raw_le(5)}, {2, 1, dbm_raw_lt(2)}},
         {{1, 0, dbm_raw_lt(3)}, {0, 2, dbm_raw_lt(-2)}, {2, 0, dbm_raw_le(5)}, {1, 2, dbm_raw_lt(-2)}}, false},
        {"the same, the second half short of the box", 3,
         {{1, 0, dbm_raw_le(5)}, {2, 0, dbm_raw_le(5)}, {2, 1, dbm_raw_le(2)}},
         {{1, 0, dbm_raw_le(2)}, {0, 2, dbm_raw_le(-2)}, {2, 0, dbm_raw_le(5)}, {1, 2, dbm_raw_le(-2)}}, false},
        {"unbounded halves of the quadrant cut along x1 - x2 = 1", 3, {{1, 2, dbm_raw_le(1)}}, {{2, 1, dbm_raw_le(-1)}},
         true},
        {"[0,4]^3 cut along x1 - x3 = 1", 4,
         {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(4)}, {3, 0, dbm_raw_le(4)}, {1, 3, dbm_raw_le(1)}},
         {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(4)}, {3, 0, dbm_raw_le(4)}, {3, 1, dbm_raw_le(-1)}}, true},
        {"[0,4]^3 cut along x1 - x3 = 1 and x2 - x3 = 0 both ways round", 4,
         {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(4)}, {3, 0, dbm_raw_le(4)}, {1, 3, dbm_raw_le(1)}, {3, 2, dbm_raw_le(0)}},
         {{1, 0, dbm_raw_le(4)}, {2, 0, dbm_raw_le(4)}, {3, 0, dbm_raw_le(4)}, {3, 1, dbm_raw_le(-1)}, {2, 3, dbm_raw_le(0)}},
         false},
    };
    Blocks blocks;
    for (const UnionCase& c : cases) {
        const Matrix a = closedZone(c.n, c.a), b = closedZone(c.n, c.b);
        ASSERT_FALSE(a.empty() || b.empty()) << c.name;
        ASSERT_EQ(c.convex, unionConvexOnGrid(a, b, c.n, 10)) << c.name << ": the grid disagrees with the table";
        for (bool swapped : {false, true})
            for (const auto& [way, exact] : exactUnionAnswers(blocks, swapped ? b : a, swapped ? a : b, c.n))
                EXPECT_EQ(c.convex, exact) << c.name << (swapped ? ", swapped" : "") << ", tested on " << way;
    }
}

// Every way of testing an exact union answers "exact" for every pair of
// zones whose union is convex, and for no other, as a grid of points that
// holds a point of every region tells; zones of 2 to 4 clocks (bounded for
// 3 and 4, so that the grid stays small), halves of boxes and zones cut
// along a bound, moved bounds, zones inside, around and beside others.
TEST(EncodedZone, ExactUnionIsConvexityOnAGridOfPoints)
{
    Generator gen(4646);
    Blocks blocks;
    int convex = 0, notConvex = 0;
    for (int round = 0; round < 700; ++round) {
        const cindex_t n = static_cast<cindex_t>(round < 400 ? 3 : round < 620 ? 4 : 5);
        const int top = n == 5 ? 2 : 3;
        const bool bounded = n > 3 || gen.coin();
        Matrix a, b;
        gen.unionCase(n, top, bounded, a, b);
        // An unbounded part of the hull outside both reaches past top by at most the constants.
        const bool expected = unionConvexOnGrid(a, b, n, bounded ? top : 2 * top + 2);
        convex += expected;
        notConvex += !expected;
        ASSERT_EQ(expected, dbm_union_of_is_convex(a.data(), b.data(), n)) << show(a, n) << show(b, n);
        for (const auto& [way, exact] : exactUnionAnswers(blocks, a, b, n))
            ASSERT_EQ(expected, exact) << "tested on " << way << show(a, n) << show(b, n);
    }
    EXPECT_GT(convex, 150) << "the cases cover convex unions";
    EXPECT_GT(notConvex, 150) << "and unions that are not";
}

// The exact union tests on the bounds of both graphs answer as the matrices
// up to 41 clocks, where rows span several blocks of cells and a graph has
// many bounds: on halves of a zone, zones with a bound moved and unrelated
// zones.
TEST(EncodedZone, ExactUnionOnGraphsAtManyClocksAnswersAsTheMatrices)
{
    Generator gen(4747);
    Blocks blocks;
    int unites = 0;
    for (int round = 0; round < 240; ++round) {
        const cindex_t n = static_cast<cindex_t>(round % 2 == 0 ? gen.range(6, 16) : gen.range(17, 41));
        const Matrix z = gen.zone(n, 6, gen.range(1, 3 * static_cast<int>(n)));
        Matrix a = z, b = round % 3 == 2 ? gen.zone(n, 6, gen.range(1, 3 * static_cast<int>(n))) : z;
        cutOrMoveBound(z, n, gen.constraint(n, 6), round % 3, [&] { return gen.range(-1, 1); }, a, b);
        if (gen.coin()) std::swap(a, b);
        const bool expected = dbm_union_of_is_convex(a.data(), b.data(), n);
        unites += expected;
        for (const auto& [way, exact] : exactUnionAnswers(blocks, a, b, n))
            ASSERT_EQ(expected, exact) << "tested on " << way << show(a, n) << show(b, n);
    }
    EXPECT_GT(unites, 40) << "the cases cover exact unions";
}

// The relation of a matrix to a minimal graph from the graph's own bounds,
// where they decide it, and the inclusion of the graph's zone in the
// lower/upper abstraction of the matrix, where its bounds and the lower
// bounds of its closure show it outside, answer as the matrices; where they
// leave it open, decoding does: zones equal, inside, around or beside each
// other.
TEST(EncodedZone, GraphRelationsFromTheirBoundsAnswerAsTheMatrices)
{
    Generator gen(4848);
    Blocks blocks;
    int undecided = 0, outcomes[4] = {0, 0, 0, 0}, inside = 0, shownOutside = 0;
    for (int round = 0; round < 900; ++round) {
        const cindex_t n = static_cast<cindex_t>(round % 3 == 0 ? gen.range(17, 30) : gen.range(2, 9));
        const Matrix z = gen.zone(n, 5, gen.range(1, 2 * static_cast<int>(n)));
        Matrix b = relatedZone(gen, z, n, 5);
        if (gen.coin()) dbm_future(b.data(), n);
        const Encoding e = encodeAnalysed(blocks, b, n, gen.coin());
        if (!dbm_encoded_is_graph(e.enc)) continue;
        const relation_t expected = dbm_compare(z.data(), b.data(), n);
        bool decided = false;
        const relation_t direct = dbm_compare_graph_bounds(z.data(), n, e.enc, &decided);
        if (decided) {
            ASSERT_EQ(expected, direct) << show(z, n) << show(b, n);
        } else {
            ++undecided;
            // Undecided: whether z lies in b is known, whether b lies in z is not.
            ASSERT_EQ(expected & DBM_SUBSET, direct) << show(z, n) << show(b, n);
            std::vector<raw_t> decoded(static_cast<size_t>(n) * n, DBM_LT_ZERO);
            ASSERT_EQ(expected, dbm_compare_encoded(z.data(), n, e.enc, decoded.data())) << show(z, n) << show(b, n);
        }
        ++outcomes[expected];
        std::vector<int32_t> lower(n, 0), upper(n, 0);
        for (cindex_t i = 1; i < n; ++i) {
            lower[i] = gen.range(0, 3) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 6);
            upper[i] = gen.range(0, 3) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 6);
        }
        const bool abstracted = dbm_included_in_lower_upper(b.data(), z.data(), n, lower.data(), upper.data());
        inside += abstracted;
        std::vector<raw_t> row(n), column(n);
        dbm_encoded_clock_bounds(e.enc, n, row.data(), column.data());
        bool done = false;
        const bool answer = dbm_encoded_included_in_lower_upper(e.enc, n, z.data(), lower.data(), upper.data(), &done,
                                                                row.data());
        if (done) {
            ASSERT_FALSE(abstracted) << "shown outside" << show(b, n) << show(z, n);
            ASSERT_FALSE(answer);
            ++shownOutside;
        }
    }
    EXPECT_GT(undecided, 150) << "the cases leave the graph's bounds undecided";
    for (relation_t r : {DBM_DIFFERENT, DBM_SUPERSET, DBM_SUBSET, DBM_EQUAL})
        EXPECT_GT(outcomes[r], 30) << "relation " << dbm_compare_name(r);
    EXPECT_GT(inside, 100) << "and zones inside the abstraction";
    EXPECT_GT(shownOutside, 40) << "and zones the graph's bounds show outside it";
}

// Inclusion in the lower/upper abstraction of a full copy, and of a full copy
// in the abstraction of a matrix, read in place, answer as on the decoded
// matrix; a minimal graph answers when its own bounds show the zone outside,
// and other forms (the small forms of one clock) say they cannot be read.
TEST(EncodedZone, LowerUpperInclusionReadsFullCopiesInPlace)
{
    Generator gen(919);
    Blocks blocks;
    int graphAnswers = 0, graphReverseAnswers = 0;
    for (int round = 0; round < 400; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 6));
        const Matrix z = gen.zone(n, 5, static_cast<int>(n));
        const Matrix a = relatedZone(gen, z, n, 5);
        std::vector<int32_t> lower(n, 0), upper(n, 0);
        for (cindex_t i = 1; i < n; ++i) {
            lower[i] = gen.range(0, 3) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 5);
            upper[i] = gen.range(0, 3) == 0 ? DBM_BOUND_MINUS_INFINITY : gen.range(0, 5);
        }
        const bool expected = dbm_included_in_lower_upper(z.data(), a.data(), n, lower.data(), upper.data());
        const bool reverse = dbm_included_in_lower_upper(a.data(), z.data(), n, lower.data(), upper.data());
        for (bool graph : {false, true})
            for (bool allow16 : {false, true}) {
                const Encoding e = encode(blocks, a, n, graph, allow16);
                bool done = false;
                const bool inside =
                    dbm_included_in_lower_upper_encoded(z.data(), n, e.enc, lower.data(), upper.data(), &done);
                if (done) {
                    EXPECT_EQ(expected, inside) << show(z, n) << show(a, n);
                    graphAnswers += graph && (e.enc[0] & (1u << 18)) != 0;
                } else {
                    EXPECT_TRUE(graph || n < 3) << "a full copy is read in place";
                }
                // The encoded zone inside the abstraction of the matrix.
                const bool covered =
                    dbm_encoded_included_in_lower_upper(e.enc, n, z.data(), lower.data(), upper.data(), &done);
                if (done) {
                    EXPECT_EQ(reverse, covered) << show(a, n) << show(z, n);
                    graphReverseAnswers += graph && (e.enc[0] & (1u << 18)) != 0;
                } else {
                    EXPECT_TRUE(graph || n < 3) << "a full copy is read in place";
                }
            }
    }
    EXPECT_GT(graphAnswers, 100) << "minimal graphs often show a zone outside";
    EXPECT_GT(graphReverseAnswers, 20) << "both ways";
}

// A minimal graph keeps a zone apart only when the decoded zone does not
// meet it, and mostly finds it so when they are apart; other forms never
// answer.
TEST(EncodedZone, GraphsKeepApartOnlyZonesTheyDoNotMeet)
{
    Generator gen(939);
    Blocks blocks;
    int apart = 0, found = 0;
    for (int round = 0; round < 600; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 6));
        const Matrix a = gen.zone(n, 5, static_cast<int>(n));
        const Matrix b = gen.range(0, 2) == 0 ? relatedZone(gen, a, n, 5) : gen.zone(n, 5, 2 * static_cast<int>(n));
        const bool meets = dbm_may_intersect(a.data(), b.data(), n);
        apart += !meets;
        for (bool graph : {false, true}) {
            const Encoding e = encode(blocks, b, n, graph, gen.coin());
            std::vector<raw_t> row(n), column(n);
            dbm_encoded_clock_bounds(e.enc, n, row.data(), column.data());
            const bool kept = dbm_graph_keeps_apart(a.data(), n, e.enc, row.data(), column.data());
            if (!dbm_encoded_is_graph(e.enc)) {
                EXPECT_FALSE(kept) << show(b, n);
                continue;
            }
            if (kept) {
                EXPECT_FALSE(meets) << show(a, n) << show(b, n);
            }
            found += kept;
        }
    }
    EXPECT_GT(apart, 100) << "the cases hold zones apart";
    EXPECT_GT(found, apart / 2) << "and a graph shows most of them";
}

// The bounds of single clocks of an encoded zone are row 0 and column 0 of
// its decoded matrix, whatever the form (a minimal graph's are worked out
// without decoding).
TEST(EncodedZone, ClockBoundsAsDecoded)
{
    Generator gen(929);
    Blocks blocks;
    for (int round = 0; round < 400; ++round) {
        const cindex_t n = static_cast<cindex_t>(gen.range(2, 8));
        Matrix z = gen.zone(n, 6, 2 * static_cast<int>(n));
        if (gen.coin()) dbm_future(z.data(), n);
        for (bool graph : {false, true})
            for (bool allow16 : {false, true}) {
                const Encoding e = encode(blocks, z, n, graph, allow16);
                std::vector<raw_t> row(n), column(n), rowAlone(n), expectedColumn(n);
                dbm_encoded_clock_bounds(e.enc, n, row.data(), column.data());
                dbm_encoded_clock_bounds(e.enc, n, rowAlone.data(), nullptr);
                for (cindex_t i = 0; i < n; ++i) expectedColumn[i] = z[i * n];
                EXPECT_EQ(std::vector<raw_t>(z.begin(), z.begin() + n), row) << show(z, n);
                EXPECT_EQ(row, rowAlone);
                EXPECT_EQ(expectedColumn, column) << show(z, n);
            }
    }
}

TEST(EncodedZone, UnconstrainedZonesAreOneWord)
{
    Blocks blocks;
    for (cindex_t n = 2; n <= 12; ++n) {
        Matrix m = unconstrained(n);
        for (int variant = 0; variant < 4; ++variant) {
            bool graph = variant & 1, allow16 = variant & 2;
            if (n == 2 || graph) {
                Encoding e = encode(blocks, m, n, graph, allow16);
                EXPECT_EQ(n | 0x60000u, e.enc[0]) << n;
                EXPECT_EQ(1u, dbm_encoded_words(e.enc));
                EXPECT_EQ(m, decode(e.enc, n));
            }
        }
        EXPECT_EQ(n | 0x60000u, encodeAnalysed(blocks, m, n, false).enc[0]);
    }
}

TEST(EncodedZone, OneClockZoneHasOneEncodingWhicheverWriter)
{
    Blocks blocks;
    Matrix m{DBM_LE_ZERO};
    Encoding plain = encode(blocks, m, 1, true, true);
    Encoding analysed = encodeAnalysed(blocks, m, 1, true);
    EXPECT_EQ(1u, plain.enc[0]);
    EXPECT_EQ(1u, analysed.enc[0]);
    EXPECT_EQ(0u, dbm_encoded_type_code(analysed.enc));
    EXPECT_EQ(1u, dbm_encoded_words(analysed.enc));
    EXPECT_TRUE(dbm_encoded_contains_origin(analysed.enc));
    EXPECT_EQ(DBM_EQUAL, dbm_compare_encoded(m.data(), 1, analysed.enc, m.data()));
    EXPECT_EQ(DBM_SUBSET, dbm_compare_encoded(m.data(), 1, analysed.enc, nullptr));
}

TEST(EncodedZone, OriginOfDimensionFourTakesTheBitMatrix)
{
    Blocks blocks;
    Matrix origin(16, DBM_LE_ZERO);
    Encoding e = encode(blocks, origin, 4, true, false);
    EXPECT_EQ(2u, dbm_encoded_type_code(e.enc));
    EXPECT_EQ(5u, dbm_encoded_words(e.enc));
    EXPECT_EQ(4u | 0x40000u | (3u << 22), e.enc[0]);
    // The cycle 0 -> 1 -> 2 -> 3 -> 0 without its first edge.
    EXPECT_EQ((1u << 6) | (1u << 11) | (1u << 12), e.enc[4]);
    EXPECT_EQ(origin, decode(e.enc, 4));
    EXPECT_TRUE(dbm_encoded_contains_origin(e.enc));
}

TEST(EncodedZone, SixteenBitValuesOnlyWhenEveryBoundFits)
{
    Blocks blocks;
    struct Case {
        constraint_t bound;
        bool sixteen;
    };
    // Magnitudes (v, or -v - 1 below 0) up to 32765 fit; 32766 and beyond do not.
    const Case cases[] = {
        {{1, 0, dbm_raw_le(16382)}, true},   // raw 32765
        {{1, 0, dbm_raw_lt(16383)}, false},  // raw 32766
        {{1, 0, dbm_raw_le(16383)}, false},  // raw 32767
        {{0, 1, dbm_raw_le(-16383)}, true},  // raw -32765
        {{0, 1, dbm_raw_le(-16384)}, false}, // raw -32767
    };
    for (const Case& c : cases) {
        for (cindex_t n : {2u, 3u, 5u}) {
            Matrix m = closedZone(n, {c.bound});
            for (bool graph : {false, true}) {
                Encoding e = encode(blocks, m, n, graph, true);
                EXPECT_EQ(c.sixteen, (e.enc[0] & 0x10000) != 0) << "raw " << c.bound.value << ", dimension " << n;
                EXPECT_EQ(m, decode(e.enc, n));
            }
        }
    }
}

// A zone of 34 clocks within 1 of each other and below 10: every difference is
// a graph constraint, more than 1024 in all, among more clocks that are free.
Matrix clique(cindex_t n, cindex_t members)
{
    Matrix m = unconstrained(n);
    for (cindex_t i = 1; i <= members; ++i) {
        m[i * n] = dbm_raw_le(10);
        for (cindex_t j = 1; j <= members; ++j) {
            if (i != j) m[i * n + j] = dbm_raw_le(1);
        }
    }
    EXPECT_TRUE(dbm_close_all(m.data(), n));
    return m;
}

TEST(EncodedZone, LargeCountsMoveToTheSecondWord)
{
    Blocks blocks;
    struct Case {
        cindex_t n;
        uint32_t type;
    };
    const Case cases[] = {{64, 2}, {260, 3}};  // bit matrix; pairs of 16-bit indices
    for (const Case& c : cases) {
        Matrix m = clique(c.n, 34);
        size_t count;
        graphBits(m, c.n, &count);
        Encoding e = encode(blocks, m, c.n, true, false);
        EXPECT_EQ(c.type, dbm_encoded_type_code(e.enc)) << c.n;
        EXPECT_NE(0u, e.enc[0] & (1u << 21));
        EXPECT_EQ(0u, e.enc[0] >> 22);
        EXPECT_EQ(34u * 34u, e.enc[1]) << "the count, the implied lower bounds dropped";
        EXPECT_EQ(e.allocated, dbm_encoded_words(e.enc) + RESERVE);
        EXPECT_EQ(m, decode(e.enc, c.n));
        EXPECT_TRUE(dbm_equals_encoded(m.data(), c.n, e.enc));
        Matrix buffer(m.size());
        EXPECT_EQ(DBM_EQUAL, dbm_compare_encoded(m.data(), c.n, e.enc, buffer.data()));
    }
}

TEST(EncodedZone, WritersUseThePooledAllocator)
{
    base::DataAllocator allocator;
    Matrix m = closedZone(4, {{1, 0, dbm_raw_le(3)}, {2, 1, dbm_raw_lt(2)}});
    uint32_t* first = dbm_encode(m.data(), 4, true, true, &allocator, &base::allocate, &base::deallocate, 1);
    size_t words = dbm_encoded_words(first + 1) + 1;
    ASSERT_GE(words, 2u);
    EXPECT_TRUE(allocator.isLiveBlock(first, words));
    allocator.deallocate(first, words);
    uint32_t* again = dbm_encode(m.data(), 4, true, true, &allocator, &base::allocate, &base::deallocate, 1);
    EXPECT_EQ(first, again) << "the block given back is reused for the same size";
    EXPECT_EQ(m, decode(again + 1, 4));

    // One-word encodings without reserve: blocks too small to be listed when given back.
    Matrix open = unconstrained(5);
    uint32_t* tiny = dbm_encode(open.data(), 5, true, false, &allocator, &base::allocate, &base::deallocate, 0);
    EXPECT_EQ(1u, dbm_encoded_words(tiny));
    uint32_t* other = dbm_encode(m.data(), 4, false, false, &allocator, &base::allocate, &base::deallocate, 0);
    allocator.deallocate(tiny, 1);
    uint32_t* tiny2 = dbm_encode(open.data(), 5, true, false, &allocator, &base::allocate, &base::deallocate, 0);
    EXPECT_EQ(5u | 0x60000u, tiny2[0]);
    EXPECT_EQ(m, decode(other, 4));

    // A full copy larger than a pool is refused by the allocator and nothing leaks.
    cindex_t big = 2100;
    Matrix huge = unconstrained(big);
    EXPECT_THROW(dbm_encode(huge.data(), big, false, false, &allocator, &base::allocate, &base::deallocate, 0),
                 std::bad_alloc);
}

std::string fatal(const char* what)
{
    return std::string("\033[1;31mVELTAR 1.0.0 (rev. 1) fatal error: invalid encoded DBM ") + what + "\033[0;0m\n";
}

TEST(EncodedZoneDeathTest, InvalidLayoutsAreFatal)
{
    uint32_t invalid[4] = {3u | 0x20000u, 0, 0, 0};
    uint32_t invalid16[4] = {3u | 0x30000u, 0, 0, 0};
    raw_t m[9];
    dbm_set_unconstrained(m, 3);
    EXPECT_EQ(7u, dbm_encoded_type_code(invalid));
    EXPECT_EQ(7u, dbm_encoded_type_code(invalid16));
    EXPECT_EXIT(dbm_decode(m, invalid), ::testing::ExitedWithCode(2), ::testing::Eq(fatal("to read")));
    EXPECT_EXIT(dbm_decode(m, invalid16), ::testing::ExitedWithCode(2), ::testing::Eq(fatal("to read")));
    EXPECT_EXIT(dbm_equals_encoded(m, 3, invalid), ::testing::ExitedWithCode(2),
                ::testing::Eq(fatal("to compare with")));
    EXPECT_EXIT(dbm_compare_encoded(m, 3, invalid, nullptr), ::testing::ExitedWithCode(2),
                ::testing::Eq(fatal("to compute relation with")));
    EXPECT_EXIT(dbm_encoded_contains_origin(invalid), ::testing::ExitedWithCode(2), ::testing::Eq(fatal("to test")));
    uint32_t bits[1];
    EXPECT_EXIT(dbm_read_encoded_graph(bits, invalid, false, m), ::testing::ExitedWithCode(2),
                ::testing::Eq(fatal("to read")));
}

} // namespace
