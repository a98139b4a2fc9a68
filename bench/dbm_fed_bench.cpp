// Costs of federation subtraction, union with inclusion reduction and merge,
// intersection, and the encoded forms (writing, comparing, decoding), in
// dimensions 3, 10 and 30.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/data_allocator.h"
#include "dbm/closure.h"
#include "dbm/clocks.h"
#include "dbm/encoded.h"
#include "dbm/fed.h"
#include "dbm/graph.h"

namespace {

using Matrix = std::vector<raw_t>;

// A closed zone with bounded clocks and a few diagonal constraints, shifted
// by offset so that zones of one seed family overlap partly.
Matrix sampleZone(cindex_t n, std::mt19937& rng, int offset)
{
    // Random diagonals can contradict the clock ranges, and the matrix then fails to close. Such a
    // draw is thrown away and the next one continues on the same rng, so a given seed still yields
    // the same zone each time.
    for (;;) {
        Matrix m(static_cast<size_t>(n) * n);
        dbm_set_unconstrained(m.data(), n);
        for (cindex_t i = 1; i < n; ++i) {
            // With offset 3 and draws 4 and 11, low is 7, the column entry becomes x <= 7 + 5 + 11
            // = 23 and the row entry 0 - x <= -7, that is 7 <= x <= 23. The upper bound is at
            // least low + 5, so no clock's range is empty by itself.
            int low = offset + static_cast<int>(rng() % 10);
            m[i * n] = dbm_raw_le(low + 5 + static_cast<int>(rng() % 20));
            m[i] = dbm_raw_le(-low);
        }
        // Indices start at 1, so the bounds against the reference clock set above stay as drawn. A
        // draw with i equal to j is dropped to keep the matrix diagonal intact, hence n / 2 is an
        // upper limit on the constraints added.
        for (cindex_t k = 0; k < n / 2; ++k) {
            cindex_t i = 1 + rng() % (n - 1), j = 1 + rng() % (n - 1);
            if (i != j) m[i * n + j] = dbm_raw_lt(static_cast<int>(rng() % 15));
        }
        if (dbm_close_all(m.data(), n)) return m;
    }
}

dbm::fed_t sampleFed(cindex_t n, uint32_t seed, int zones)
{
    // One generator runs through all zones of the federation. Zone k has its lower bounds drawn
    // from 3k to 3k + 9, for example 0..9, then 3..12, which is what makes neighbours overlap.
    std::mt19937 rng(seed);
    dbm::fed_t f(n);
    for (int k = 0; k < zones; ++k) {
        dbm::fdbm_t* node = dbm::fdbm_t::create();
        Matrix m = sampleZone(n, rng, 3 * k);
        node->zone.assignMatrix(m.data(), n);
        f.pushNode(node);
    }
    return f;
}

// The uncovered part of a new state: its zone minus the zones stored before.
void SubtractFed(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    // Both federations use the same offsets but different seeds: stored covers shifts 0 to 15 and
    // incoming 0 to 6, so the two lie in the same region without being equal.
    dbm::fed_t stored = sampleFed(n, 1, 6);
    dbm::fed_t incoming = sampleFed(n, 2, 3);
    size_t pieces = 0;
    for (auto _ : state) {
        // Subtraction changes f in place, so each iteration starts from a fresh copy, and the cost
        // of that copy is part of the measured time.
        dbm::fed_t f = incoming;
        f.subtractFed(stored);
        pieces += f.size();
        benchmark::DoNotOptimize(f.getHead());
    }
    // kAvgIterations divides the sum by the number of iterations, so the counter shows how many
    // zones one subtraction leaves.
    state.counters["zones"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kAvgIterations);
}

// A zone minus a zone inside it: split along every cutting constraint.
void SubtractZone(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    dbm::fed_t f0 = sampleFed(n, 3, 1);
    // g starts as the same zone and is only tightened, which keeps it inside f0. The bounds are
    // read through z from f0, not from g, so tightening one clock does not influence the bound
    // derived for the next.
    dbm::fed_t g = f0;
    const dbm::dbm_t& z = f0.front();
    for (cindex_t i = 1; i < n && i < 4; ++i) {
        // An upper bound of 23 becomes 21, and a lower bound stored as -7 becomes -8, meaning x >=
        // 8. Reading the bound drops its strictness, but the subtraction still makes the new
        // constraint tighter than the old one.
        g.constrainOne(i, 0, dbm_raw_le(dbm_raw_bound(z(i, 0)) - 2));
        g.constrainOne(0, i, dbm_raw_le(dbm_raw_bound(z(0, i)) - 1));
    }
    for (auto _ : state) {
        dbm::fed_t f = f0;
        f.subtractZone(g.front());
        benchmark::DoNotOptimize(f.getHead());
    }
}

void UnionReduced(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    dbm::fed_t a = sampleFed(n, 5, 6);
    dbm::fed_t b = sampleFed(n, 6, 6);
    for (auto _ : state) {
        dbm::fed_t f = a;
        // b is handed over without a copy per iteration, so this benchmark relies on the union
        // leaving its argument unchanged.
        f.addFedReduced(b);
        benchmark::DoNotOptimize(f.getHead());
    }
}

void UnionThenMergeReduce(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    dbm::fed_t a = sampleFed(n, 7, 6);
    dbm::fed_t b = sampleFed(n, 8, 6);
    for (auto _ : state) {
        dbm::fed_t f = a;
        // Stealing takes the zones out of g, so g has to be rebuilt from b each time; otherwise
        // later iterations would have nothing to add. Two federation copies are therefore timed
        // here.
        dbm::fed_t g = b;
        f.stealZonesReduced(g);
        f.mergeReduce(0, 0);
        benchmark::DoNotOptimize(f.getHead());
    }
}

void IntersectFed(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    // Four zones against four give up to 16 pairwise intersections, of which the empty ones
    // contribute nothing.
    dbm::fed_t a = sampleFed(n, 9, 4);
    dbm::fed_t b = sampleFed(n, 10, 4);
    for (auto _ : state) {
        dbm::fed_t f = a;
        f.intersectFed(b);
        benchmark::DoNotOptimize(f.getHead());
    }
}

// Writing a zone into a pooled block and giving the block back.
void EncodeGraph(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    std::mt19937 rng(11);
    Matrix zone = sampleZone(n, rng, 0);
    base::DataAllocator allocator;
    for (auto _ : state) {
        // The last argument reserves one word in front of the encoding, so the encoding starts at
        // block + 1. An encoding of 12 words occupies a block of 13, and that full size must be
        // given back.
        uint32_t* block = dbm_encode(zone.data(), n, true, true, &allocator, &base::allocate, &base::deallocate, 1);
        allocator.deallocate(block, dbm_encoded_words(block + 1) + 1);
    }
}

// The store's lookup: a new zone against a stored encoding, equal and related.
void CompareEncoded(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    std::mt19937 rng(12);
    Matrix zone = sampleZone(n, rng, 0);
    // The delayed zone contains the original, so the comparison below meets a proper inclusion,
    // while the equality test compares wider with its own encoding. The reported time is the sum
    // of both calls.
    Matrix wider = zone;
    dbm_future(wider.data(), n);
    base::DataAllocator allocator;
    uint32_t* stored = dbm_encode(wider.data(), n, true, true, &allocator, &base::allocate, &base::deallocate, 0);
    Matrix buffer(zone.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_compare_encoded(zone.data(), n, stored, buffer.data()));
        benchmark::DoNotOptimize(dbm_equals_encoded(wider.data(), n, stored));
    }
}

void DecodeGraph(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    std::mt19937 rng(13);
    Matrix zone = sampleZone(n, rng, 0);
    base::DataAllocator allocator;
    uint32_t* stored = dbm_encode(zone.data(), n, true, true, &allocator, &base::allocate, &base::deallocate, 0);
    // The decoder is not told the dimension, so the output must already have room for the n * n
    // entries of the zone that was encoded.
    Matrix out(zone.size());
    for (auto _ : state) {
        dbm_decode(out.data(), stored);
        benchmark::ClobberMemory();
    }
}

} // namespace

// The argument is the matrix dimension including the reference clock, so 3 means two real clocks.
BENCHMARK(SubtractFed)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(SubtractZone)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(UnionReduced)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(UnionThenMergeReduce)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(IntersectFed)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(EncodeGraph)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(CompareEncoded)->Arg(3)->Arg(10)->Arg(30);
BENCHMARK(DecodeGraph)->Arg(3)->Arg(10)->Arg(30);
