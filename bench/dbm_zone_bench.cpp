// Costs of the hot zone operations: closure, constraining with closure,
// delay, relation, lower/upper and maximal-bound extrapolation, and the
// interned copy-on-write handle, in dimensions 5, 10, 20 and 40.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/closure.h"
#include "dbm/clocks.h"
#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/relations.h"

namespace {

using Matrix = std::vector<raw_t>;

// A closed, non-empty zone with bounded clocks and a few diagonal constraints,
// like the zones of a search after some guards and resets.
Matrix sampleZone(cindex_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    // Contradictory diagonals, such as x1 - x2 < 0 together with x2 - x1 < 0, make the zone empty.
    // The loop then draws again from the same generator, so the function returns only a closed,
    // non-empty zone and the same one for a given seed.
    for (;;) {
        Matrix m(static_cast<size_t>(n) * n);
        dbm_set_unconstrained(m.data(), n);
        for (cindex_t i = 1; i < n; ++i) {
            // Upper bounds fall in 20..49 and lower bounds in 0..9, so only the diagonal
            // constraints added next can make the zone empty.
            m[i * n] = dbm_raw_le(20 + static_cast<int>(rng() % 30));
            m[i] = dbm_raw_le(-static_cast<int>(rng() % 10));
        }
        for (cindex_t k = 0; k < n; ++k) {
            cindex_t i = 1 + rng() % (n - 1), j = 1 + rng() % (n - 1);
            // A pair drawn twice keeps its last bound, and i equal to j is skipped so the matrix
            // diagonal is not overwritten.
            if (i != j) m[i * n + j] = dbm_raw_lt(static_cast<int>(rng() % 15));
        }
        if (dbm_close_all(m.data(), n)) return m;
    }
}

void Closure(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 1);
    // Loosen the closed zone to its raw constraints again so that closing has work to do.
    Matrix open(zone.size());
    // Only the bounds against the reference clock are copied back, so closing must derive each
    // diagonal again: x1 <= 30 and x2 >= 4 give x1 - x2 <= 26. The result cannot be empty, since
    // it contains the zone it came from.
    dbm_set_unconstrained(open.data(), n);
    for (cindex_t i = 1; i < n; ++i) {
        open[i * n] = zone[i * n];
        open[i] = zone[i];
    }
    Matrix work(zone.size());
    for (auto _ : state) {
        // Both vectors have the same size, so the assignment reuses the storage of work and costs
        // a copy but no allocation. The copy is needed because closing works in place.
        work = open;
        benchmark::DoNotOptimize(dbm_close_all(work.data(), n));
        benchmark::ClobberMemory();
    }
}

void ConstrainAndClose(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 2);
    Matrix work(zone.size());
    // One below the present upper bound, for example 29 instead of 30, so the constraint really
    // cuts the zone. A bound equal to or above the present one would leave nothing to close.
    raw_t bound = dbm_raw_le(dbm_raw_bound(zone[1 * n]) - 1);
    for (auto _ : state) {
        work = zone;
        benchmark::DoNotOptimize(dbm_constrain_one(work.data(), n, 1, 0, bound));
        benchmark::ClobberMemory();
    }
}

void ConstrainManyAndClose(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 3);
    std::vector<constraint_t> guard;
    // The guard tightens the upper bounds of clocks 1 to 3, each by one, in the smallest dimension
    // as well as the largest, so the number of constraints stays at three while the matrix grows.
    for (cindex_t i = 1; i < n && i < 4; ++i) guard.push_back({i, 0, dbm_raw_le(dbm_raw_bound(zone[i * n]) - 1)});
    Matrix work(zone.size());
    for (auto _ : state) {
        work = zone;
        benchmark::DoNotOptimize(dbm_constrain_many(work.data(), n, guard.data(), guard.size()));
        benchmark::ClobberMemory();
    }
}

void Future(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 4);
    Matrix work(zone.size());
    for (auto _ : state) {
        work = zone;
        dbm_future(work.data(), n);
        benchmark::ClobberMemory();
    }
}

void Relation(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix a = sampleZone(n, 5);
    // Delay removes the upper bounds, so b strictly contains a. The first call compares a zone
    // with its superset, the second asks about inclusion the other way round, which does not hold.
    // Both are timed together.
    Matrix b = a;
    dbm_future(b.data(), n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dbm_compare(a.data(), b.data(), n));
        benchmark::DoNotOptimize(dbm_included_in(b.data(), a.data(), n));
    }
}

// The successor step on shared zones: copy the handle of an interned zone,
// change it (copy-on-write), delay it, intern it again (found in the table).
void InternedCopyOnWrite(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 6);
    dbm::dbm_t stored(n);
    stored.assignMatrix(zone.data(), n);
    stored.intern();
    // Not read in the loop. It goes through the same steps as z below and stays alive outside the
    // loop, so that an equal zone is already interned whenever z is.
    dbm::dbm_t successor(n);
    successor.assignMatrix(zone.data(), n);
    successor.constrainOne(1, 0, dbm_raw_le(dbm_raw_bound(zone[1 * n]) - 1));
    successor.future();
    successor.intern();
    // Must equal the bound used for successor; with another value z would end as a different zone
    // and interning would no longer find the prepared one.
    raw_t bound = dbm_raw_le(dbm_raw_bound(zone[1 * n]) - 1);
    for (auto _ : state) {
        // Copying the handle shares the zone of stored. The constraint is the first real change,
        // so that is where the private copy is made, and stored stays as it was for the next
        // iteration.
        dbm::dbm_t z = stored;
        z.constrainOne(1, 0, bound);
        z.future();
        z.intern();
        benchmark::DoNotOptimize(z.getRecord());
    }
}

void NoOpOnSharedZone(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 7);
    dbm::dbm_t stored(n);
    stored.assignMatrix(zone.data(), n);
    // Delaying beforehand makes the later delay change nothing, and the constraint 0 - x1 <= 0
    // holds in any zone of non-negative clocks. Neither step in the loop therefore has a reason to
    // leave the shared zone.
    stored.future();
    for (auto _ : state) {
        dbm::dbm_t z = stored;
        z.future();
        z.constrainOne(0, 1, DBM_LE_ZERO);
        benchmark::DoNotOptimize(z.getRecord());
    }
}

// Bounds for the extrapolations: half the clocks bounded below their
// constants in the zone, the others above (the zones' constants reach 50).
std::vector<int32_t> sampleBounds(cindex_t n, int32_t low, int32_t high)
{
    // Entry 0 belongs to the reference clock and stays 0. Even clocks get low and odd clocks high.
    std::vector<int32_t> bounds(n, 0);
    for (cindex_t i = 1; i < n; ++i) bounds[i] = i % 2 == 0 ? low : high;
    return bounds;
}

void ExtrapolateLowerUpper(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 8);
    // Drawn upper bounds are below 50, so odd clocks with constant 60 never exceed it and keep
    // their bounds. Even clocks, with constants 4 and 8, usually do exceed them, which gives the
    // extrapolation something to loosen.
    std::vector<int32_t> lower = sampleBounds(n, 4, 60), upper = sampleBounds(n, 8, 60);
    Matrix work(zone.size());
    for (auto _ : state) {
        work = zone;
        dbm_extrapolate_lower_upper(work.data(), n, lower.data(), upper.data());
        benchmark::ClobberMemory();
    }
}

void ExtrapolateMax(benchmark::State& state)
{
    cindex_t n = static_cast<cindex_t>(state.range(0));
    Matrix zone = sampleZone(n, 9);
    std::vector<int32_t> max = sampleBounds(n, 8, 60);
    Matrix work(zone.size());
    for (auto _ : state) {
        // Extrapolation writes into its argument, so without this copy later iterations would work
        // on a zone that is already extrapolated.
        work = zone;
        dbm_extrapolate_max(work.data(), n, max.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

// Dimensions double from 10 on, so cubic work should show as a factor of about eight between the
// larger rows.
BENCHMARK(Closure)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(ConstrainAndClose)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(ConstrainManyAndClose)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(Future)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(Relation)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(InternedCopyOnWrite)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(NoOpOnSharedZone)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(ExtrapolateLowerUpper)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
BENCHMARK(ExtrapolateMax)->Arg(5)->Arg(10)->Arg(20)->Arg(40);
