// Costs of the runtime model's hot paths: the bytecode interpreter on a data
// guard, an update with array stores, a loop in a function body and a clock
// test; symbolic-state allocation from the pool; and the state storages
// storing and finding discrete parts and zones.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dbm/dbm.h"
#include "model/storage/compress_int_storage.h"
#include "model/storage/discrete_storage.h"
#include "model/storage/zone_storage.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/vm/program.h"

namespace {

// Each emitted instruction needs a source position; hand-written code has none, so all share this
// default one.
const ORVA::position_t here;

// A system with an array a[8] of 0..100, counters i and n, a clock x and one process.
struct Model {
    // Declared before program because members are built in this order and the program's
    // constructor takes the system.
    base::Pointer<System> system{new System};
    base::Pointer<Program> program{new Program(system.get())};
    std::vector<StateVariable*> a;
    StateVariable* i;
    StateVariable* n;
    SymbolicState* state;

    // The initial state is taken last, after clocks, variables and the process are in place, so
    // that it covers all of them.
    Model()
    {
        system->reserveLocations(1);
        system->addClock("t(0)");
        // Second clock added, after "t(0)", so its index is 1, the number clockTest() pushes.
        system->addClock("x");
        // The cells start as 0 to 7. The bytecode addresses them as offsets from a[0], so the
        // eight must be added one after another with no other variable between them.
        for (int k = 0; k < 8; ++k) a.push_back(system->addStateVariable("a", 0, 100, k));
        i = system->addStateVariable("i", 0, 100, 0);
        n = system->addStateVariable("n", 0, 1000000, 0);
        base::Pointer<Process> p(new Process(1, "P"));
        system->addProcess(p);
        Location* l = system->getLocationTable().add(0, 0, "A", false, false);
        p->setLocation(0, l);
        p->setInitialLocation(l);
        system->prepareProcesses();
        state = system->getInitialState();
        state->delay();
    }
    // The state is held by a plain pointer and must be given back by hand. The destructor body
    // runs before the members are destroyed, so the system still exists at that point.
    ~Model() { SymbolicState::release(state); }

    int32_t cell(const Variable* v) const { return static_cast<int32_t>(v->getIndex()); }
    // Each builder below ends here: the halt must be the last instruction, and entry is where
    // evaluation starts, which need not be the first instruction the builder emitted.
    base::Pointer<Expression> finish(uint32_t entry)
    {
        program->emit(here, OP_HALT);
        return program->createExpression(entry, {}, {});
    }
    /// a[i] > 2 && (n % 7 != 3 || i == 0): a typical data guard.
    base::Pointer<Expression> guard()
    {
        Program& p = *program;
        uint32_t entry = p.markLabel();
        // The base address is pushed first, then the index; the array instruction turns both into
        // the address of one of 8 cells of size 1, and the load replaces that address by its
        // value.
        p.emit(here, OP_PUSH, cell(a[0]));
        p.emit(here, OP_LID, cell(i));
        p.emit(here, OP_PUSH, 0);
        p.emit(here, OP_PLUS);
        p.emit(here, OP_ARRAY, 8, 1);
        p.emit(here, OP_LOAD);
        p.emit(here, OP_PUSH, 2);
        // Greater-than is formed as the negation of less-or-equal: a[i] > 2 becomes !(a[i] <= 2).
        p.emit(here, OP_LE);
        p.emit(here, OP_NOT);
        // The jump consumes one copy of the left result. If it is 0, the other copy stays on the
        // stack as the value of the whole guard; otherwise it is the left operand of the final
        // and.
        p.emit(here, OP_COPY);
        // Marks the position of the jump instruction, whose operand lies one word further. The
        // target is not known yet, so 0 is emitted and patched once the right side is complete.
        uint32_t jump = p.markLabel();
        p.emit(here, OP_JMPZ, 0);
        // Unlike the and, this or has no jump: both of its sides are evaluated whenever the right
        // side is reached.
        p.emit(here, OP_LID, cell(n));
        p.emit(here, OP_PUSH, 7);
        p.emit(here, OP_MOD);
        p.emit(here, OP_PUSH, 3);
        p.emit(here, OP_EQ);
        p.emit(here, OP_NOT);
        p.emit(here, OP_LID, cell(i));
        p.emit(here, OP_PUSH, 0);
        p.emit(here, OP_EQ);
        p.emit(here, OP_BOR);
        p.emit(here, OP_AND);
        p.patch(jump + 1, static_cast<int32_t>(p.markLabel()));
        return finish(entry);
    }
    /// a[i] := a[i + 1] % 100; i := (i + 1) % 7; n += 1: a typical update.
    base::Pointer<Expression> update()
    {
        Program& p = *program;
        uint32_t entry = p.markLabel();
        // The target address goes on the stack before the value is computed, as the store expects
        // it below the value. Each assignment leaves a word behind, which the pop removes before
        // the next one.
        p.emit(here, OP_PUSH, cell(a[0]));
        p.emit(here, OP_LID, cell(i));
        p.emit(here, OP_ARRAY, 8, 1);
        p.emit(here, OP_PUSH, cell(a[0]));
        p.emit(here, OP_LID, cell(i));
        // Because i is reduced modulo 7 below, it stays in 0..6 and i + 1 reaches at most 7, the
        // last cell of the array.
        p.emit(here, OP_PUSH, 1);
        p.emit(here, OP_PLUS);
        p.emit(here, OP_ARRAY, 8, 1);
        p.emit(here, OP_LOAD);
        p.emit(here, OP_PUSH, 100);
        p.emit(here, OP_MOD);
        p.emit(here, OP_STORE);
        p.emit(here, OP_POP);
        p.emit(here, OP_PUSH, cell(i));
        p.emit(here, OP_LID, cell(i));
        p.emit(here, OP_PUSH, 1);
        p.emit(here, OP_PLUS);
        p.emit(here, OP_PUSH, 7);
        p.emit(here, OP_MOD);
        p.emit(here, OP_STORE);
        p.emit(here, OP_POP);
        // No modulo here: n grows by one per evaluation, so whoever evaluates this repeatedly must
        // reset it before it passes its maximum of 1000000.
        p.emit(here, OP_PUSH, cell(n));
        p.emit(here, OP_PUSH, 1);
        p.emit(here, OP_INCREMENT);
        p.emit(here, OP_POP);
        return finish(entry);
    }
    /// sum of a[0..7] by a while loop in a called function.
    base::Pointer<Expression> loop()
    {
        Program& p = *program;
        // k needs 8 in its range because it holds that value when the loop ends. Eight cells of at
        // most 100 add up to 800, which fits the range of sum.
        StaticVariable* k = system->addStaticVariable("k", 0, 8);
        StaticVariable* sum = system->addStaticVariable("sum", 0, 1000);
        uint32_t body = p.markLabel();
        // Both are reset on each call, so that one evaluation does not continue from the values
        // the previous one left.
        p.emit(here, OP_STOREIPOP, cell(k), 0);
        p.emit(here, OP_STOREIPOP, cell(sum), 0);
        uint32_t top = p.markLabel();
        p.emit(here, OP_LID, cell(k));
        p.emit(here, OP_PUSH, 8);
        p.emit(here, OP_LT);
        // The exit jump is emitted with a dummy target and patched after the backward jump, when
        // the position of the return is known.
        uint32_t exit = p.markLabel();
        p.emit(here, OP_JMPZ, 0);
        p.emit(here, OP_PUSH, cell(sum));
        p.emit(here, OP_PUSH, cell(a[0]));
        p.emit(here, OP_LID, cell(k));
        p.emit(here, OP_ARRAY, 8, 1);
        p.emit(here, OP_LOAD);
        p.emit(here, OP_INCREMENT);
        p.emit(here, OP_POP);
        p.emit(here, OP_PUSH, cell(k));
        p.emit(here, OP_PUSH, 1);
        p.emit(here, OP_INCREMENT);
        p.emit(here, OP_POP);
        p.emit(here, OP_JMP, static_cast<int32_t>(top));
        p.patch(exit + 1, static_cast<int32_t>(p.markLabel()));
        p.emit(here, OP_RETURN);
        // The call takes its target from a cell, so the position of the body is stored in a
        // constant and the address of that constant is pushed.
        ConstantVariable* f = system->addConstant(static_cast<int32_t>(body));
        // Marked only now, after the body, so that evaluation begins at the call and not inside
        // the function.
        uint32_t entry = p.markLabel();
        p.emit(here, OP_PUSH, cell(f));
        p.emit(here, OP_CALL);
        // The function leaves its result in sum, which is read after the return. With the initial
        // cells 0 to 7 it is 28.
        p.emit(here, OP_LID, cell(sum));
        return finish(entry);
    }
    /// x - 0 <= n % 10, a clock test inside code.
    base::Pointer<Expression> clockTest()
    {
        Program& p = *program;
        uint32_t entry = p.markLabel();
        // Operands in order: clock x, the reference clock, then the computed bound. With n at its
        // initial 0 the test reads x - 0 <= 0.
        p.emit(here, OP_PUSH, 1);
        p.emit(here, OP_PUSH, 0);
        p.emit(here, OP_LID, cell(n));
        p.emit(here, OP_PUSH, 10);
        p.emit(here, OP_MOD);
        p.emit(here, OP_CEXPR, 0);
        return finish(entry);
    }
};

void Guard(benchmark::State& s)
{
    Model m;
    base::Pointer<Expression> e = m.guard();
    for (auto _ : s) {
        m.n->setValue(m.state, static_cast<int32_t>(s.iterations() % 1000));
        benchmark::DoNotOptimize(e->evaluate(m.state));
    }
}
BENCHMARK(Guard);

void Update(benchmark::State& s)
{
    Model m;
    base::Pointer<Expression> e = m.update();
    for (auto _ : s) {
        // Each evaluation raises n by one, so it is set back on reaching the top of its range,
        // before the next increment would leave it.
        if (m.n->getValue(m.state) == 1000000) m.n->setValue(m.state, 0);
        benchmark::DoNotOptimize(e->evaluate(m.state));
    }
}
BENCHMARK(Update);

void FunctionLoop(benchmark::State& s)
{
    Model m;
    base::Pointer<Expression> e = m.loop();
    for (auto _ : s) benchmark::DoNotOptimize(e->evaluate(m.state));
}
BENCHMARK(FunctionLoop);

void ClockTest(benchmark::State& s)
{
    Model m;
    base::Pointer<Expression> e = m.clockTest();
    for (auto _ : s) benchmark::DoNotOptimize(e->evaluate(m.state));
}
BENCHMARK(ClockTest);

void PoolCloneRelease(benchmark::State& s)
{
    Model m;
    for (auto _ : s) {
        SymbolicState* copy = m.state->clone();
        benchmark::DoNotOptimize(copy);
        // Each clone is released within its iteration; otherwise memory would grow with the
        // iteration count and the pool would have nothing to hand out again.
        SymbolicState::release(copy);
    }
}
BENCHMARK(PoolCloneRelease);

// Discrete parts like a search's: mostly small values, some repeats.
std::vector<std::vector<int32_t>> sampleVectors(size_t count, size_t length, int32_t spread)
{
    std::mt19937 random(5);
    std::vector<std::vector<int32_t>> result(count, std::vector<int32_t>(length));
    // The limits are inclusive, so a spread of 5 gives six values. Vectors of length 4 then have
    // 6^4 = 1296 possibilities, so 4096 of them must contain repeats, whereas at length 40 repeats
    // are practically absent.
    for (auto& v : result)
        for (int32_t& x : v) x = std::uniform_int_distribution<int32_t>(0, spread)(random);
    return result;
}

void DiscreteStore(benchmark::State& s)
{
    const int32_t kind = static_cast<int32_t>(s.range(0));
    const size_t length = static_cast<size_t>(s.range(1));
    std::vector<std::vector<int32_t>> vectors = sampleVectors(4096, length, 5);
    base::Pointer<storage::DiscreteStorage> store =
        storage::createDiscreteStorage(new base::DataAllocator, 0, kind);
    size_t k = 0;
    for (auto _ : s) {
        // The mask wraps around only because the number of vectors is a power of two; change both
        // together.
        const std::vector<int32_t>& v = vectors[k++ & 4095];
        const int32_t n = static_cast<int32_t>(v.size());
        uint32_t hash = base_hash_words(reinterpret_cast<const uint32_t*>(v.data()), v.size(), 0);
        // Handles are not released, so after the first 4096 iterations each call brings a vector
        // the store has been given before. Hashing is part of the measured time.
        storage::stored_t h = store->store(v.data(), n, hash);
        benchmark::DoNotOptimize(store->equals(v.data(), n, h));
    }
}
BENCHMARK(DiscreteStore)->Args({0, 4})->Args({1, 4})->Args({0, 40})->Args({1, 40});

std::vector<dbm::dbm_t> sampleZones(size_t count, cindex_t n)
{
    std::mt19937 random(9);
    std::vector<dbm::dbm_t> zones;
    while (zones.size() < count) {
        dbm::dbm_t z(n);
        z.makeUnconstrained();
        for (cindex_t i = 1; i < n; ++i) {
            // With upper bounds from 20 and lower bounds up to 9 no zone becomes empty; the checks
            // matter only if these ranges are changed, and an empty zone would then be drawn anew.
            z.constrainOne(i, 0, dbm_raw_le(20 + static_cast<int32_t>(random() % 30)));
            if (z.isEmpty()) break;
            z.constrainOne(0, i, dbm_raw_le(-static_cast<int32_t>(random() % 10)));
            if (z.isEmpty()) break;
        }
        if (!z.isEmpty()) zones.push_back(z);
    }
    return zones;
}

void ZoneStoreAndRelate(benchmark::State& s)
{
    const int32_t kind = static_cast<int32_t>(s.range(0));
    const cindex_t n = static_cast<cindex_t>(s.range(1));
    std::vector<dbm::dbm_t> zones = sampleZones(1024, n);
    base::Pointer<storage::ZoneStorage> store = storage::createZoneStorage(new base::DataAllocator, 0, kind);
    size_t k = 0;
    for (auto _ : s) {
        const dbm::dbm_t& z = zones[k++ & 1023];
        uint32_t hash = base_hash_words(reinterpret_cast<const uint32_t*>(z.getMatrix()), n * n, 0);
        storage::stored_t h = store->store(z, hash);
        // k has already been advanced, so the stored zone is related to the next one: zone 0 with
        // zone 1, and zone 1023 with zone 0 again.
        benchmark::DoNotOptimize(store->relation(zones[k & 1023], h));
        // Given back each time, so the store does not fill up as the iterations go on and each
        // pass includes both storing and releasing.
        store->release(h);
    }
}
// The first argument selects the kind of storage, the second is the dimension of the zones.
BENCHMARK(ZoneStoreAndRelate)->Args({1, 4})->Args({3, 4})->Args({1, 12})->Args({3, 12});

} // namespace
