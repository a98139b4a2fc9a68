// Costs of the state store on the hot path of a search: putting successors
// into the exact passed/waiting list (storing new zones, dropping covered
// ones, with inclusion checks against the zones of the same discrete part),
// taking them out again, and filtering through a passed list, in the plain
// and the compact representation; and looking up the successors of a stored
// state of many processes without clocks, whose location vectors the store
// keeps packed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/object.h"
#include "dbm/fed.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "pipeline/property_keys.h"
#include "search/passed_list.h"
#include "search/passed_waiting_list.h"
#include "search/symbolic_state_store.h"

namespace {

constexpr int32_t VALUES = 64;       // distinct values of the one state variable
constexpr int32_t CLOCKS = 4;        // clocks besides the reference clock
constexpr size_t BATCH = 4096;       // successors put per measured round

/// A System with one process of four locations, CLOCKS clocks and two state
/// variables, as a compiled model would have them.
struct BenchSystem {
    base::Pointer<System> system{new System};
    Process* process;

    BenchSystem()
    {
        system->reserveLocations(4);
        system->addClock("t(0)");
        // Names are appended: GCC 12 takes the inlined copy of "x" + text for an overlapping memcpy.
        for (int32_t c = 0; c < CLOCKS; ++c)
            system->addClock(std::string("x").append(std::to_string(c)));
        system->addStateVariable("v", 0, VALUES, 0);
        system->addStateVariable("w", 0, 3, 0);
        base::Pointer<Process> p(new Process(4, "P"));
        system->addProcess(p);
        for (int32_t n = 0; n < 4; ++n) {
            Location* l = system->getLocationTable().add(p->getIndex(), n, std::string("l").append(std::to_string(n)), false, false);
            p->setLocation(size_t(n), l);
        }
        p->setInitialLocation(p->getLocation(0));
        process = p.get();
    }

    /// The zone k of a family of mutually incomparable zones: clock 1 within
    /// [k, k + 2], clock 2 within [width - k, width - k + 2], the others free
    /// above their lower bound k % 3, and a diagonal bound.
    dbm::dbm_t zone(int32_t k, int32_t width) const
    {
        dbm::dbm_t z(CLOCKS + 1);
        z.makeUnconstrained();
        z.constrainOne(0, 1, dbm_raw_le(-k));
        z.constrainOne(1, 0, dbm_raw_le(k + 2));
        z.constrainOne(0, 2, dbm_raw_le(-(width - k)));
        z.constrainOne(2, 0, dbm_raw_le(width - k + 2));
        for (cindex_t c = 3; c <= CLOCKS; ++c)
            z.constrainOne(0, c, dbm_raw_le(-(k % 3)));
        z.constrainOne(3, 1, dbm_raw_lt(5));
        return z;
    }

    /// A pool state at a discrete part with one zone.
    SymbolicState* state(int32_t discrete, const dbm::dbm_t& zone) const
    {
        SymbolicState* s = SymbolicState::allocate(system.get());
        s->setLocation(0, process->getLocation(size_t(discrete % 4)));
        s->getVariableValues()[0] = (discrete / 4) % VALUES;
        s->getVariableValues()[1] = discrete % 3;
        s->setTraceIndex(-1);
        s->setKeep(1);
        s->getZone().assignZone(zone);
        return s;
    }
};

/// Takes every successor the store hands on and returns its state.
class ReleasingSink : public pipeline::Sink<Successor> {
public:
    bool tryPut(Successor* successor) override
    {
        SymbolicState::release(successor->state);
        return true;
    }
};

template <typename List>
void configure(List& list, BenchSystem& bench, bool compact, ReleasingSink& sink)
{
    base::Pointer<CSS> css(new CSS(bench.system.get(), compact));
    list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
    const int32_t queue = 0;
    list.setProperty(&pipeline::key::STATE_ORDER, &queue);
    list.setProperty(&pipeline::key::SYSTEM, bench.system.get());
    list.setSink(&sink);
    list.prepare();
}

/// Successors spread over discrete parts, each part receiving `zones`
/// incomparable zones, so that every put is checked against the zones
/// already stored with its discrete part. Args: zones per part, compact.
void PassedWaitingInsert(benchmark::State& state)
{
    const int32_t zones = int32_t(state.range(0));
    const bool compact = state.range(1) != 0;
    BenchSystem bench;
    std::vector<dbm::dbm_t> family;
    for (int32_t k = 0; k < zones; ++k)
        family.push_back(bench.zone(k, zones));
    ReleasingSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CSSPassedWaitingList>();
        configure(*list, bench, compact, sink);
        state.ResumeTiming();
        for (size_t i = 0; i < BATCH; ++i) {
            Successor record(bench.state(int32_t(i) / zones, family[i % size_t(zones)]), nullptr);
            benchmark::DoNotOptimize(list->tryPut(&record));
        }
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(BATCH));
}

/// Successors covered by a stored zone of their discrete part (the lookup
/// and inclusion test that drops them). Args: zones per part, compact.
void PassedWaitingCovered(benchmark::State& state)
{
    const int32_t zones = int32_t(state.range(0));
    const bool compact = state.range(1) != 0;
    BenchSystem bench;
    ReleasingSink sink;
    CSSPassedWaitingList list;
    configure(list, bench, compact, sink);
    std::vector<dbm::dbm_t> family;
    for (int32_t k = 0; k < zones; ++k)
        family.push_back(bench.zone(k, zones));
    const int32_t parts = 256;
    for (int32_t d = 0; d < parts; ++d)
        for (int32_t k = 0; k < zones; ++k) {
            Successor record(bench.state(d, family[size_t(k)]), nullptr);
            list.tryPut(&record);
        }
    // Each probe lies inside the last zone of the family.
    dbm::dbm_t inside = family.back();
    inside.constrainOne(1, 0, dbm_raw_le(zones - 1 + 1));
    int32_t d = 0;
    for (auto _ : state) {
        Successor record(bench.state(d, inside), nullptr);
        benchmark::DoNotOptimize(list.tryPut(&record));
        d = (d + 1) % parts;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

/// A search-like cycle: put a batch, then take out, load and release every
/// waiting state as passed. Args: compact.
void PassedWaitingCycle(benchmark::State& state)
{
    const bool compact = state.range(0) != 0;
    BenchSystem bench;
    std::vector<dbm::dbm_t> family;
    for (int32_t k = 0; k < 8; ++k)
        family.push_back(bench.zone(k, 8));
    ReleasingSink sink;
    SymbolicState* scratch = SymbolicState::allocate(bench.system.get());
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<CSSPassedWaitingList>();
        configure(*list, bench, compact, sink);
        state.ResumeTiming();
        for (size_t i = 0; i < BATCH; ++i) {
            Successor record(bench.state(int32_t(i) / 8, family[i % 8]), nullptr);
            list->tryPut(&record);
        }
        SymbolicStateReference* reference = nullptr;
        while (list->tryGet(&reference)) {
            reference->load(scratch);
            reference->release(false);
        }
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    SymbolicState::release(scratch);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(BATCH));
}

/// The passed list as a filter: half of the successors are covered by
/// stored states, half pass. Args: compact.
void PassedListFilter(benchmark::State& state)
{
    const bool compact = state.range(0) != 0;
    BenchSystem bench;
    ReleasingSink sink;
    CSSPassedList list;
    base::Pointer<CSS> css(new CSS(bench.system.get(), compact));
    list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
    list.setSink(&sink);
    std::vector<dbm::dbm_t> family;
    for (int32_t k = 0; k < 8; ++k)
        family.push_back(bench.zone(k, 8));
    const int32_t parts = 512;
    for (int32_t d = 0; d < parts; d += 2)
        for (const dbm::dbm_t& z : family) {
            SymbolicState* s = bench.state(d, z);
            list.add(s);
            SymbolicState::release(s);
        }
    int32_t i = 0;
    for (auto _ : state) {
        Successor record(bench.state(i % parts, family[size_t(i) % family.size()]), nullptr);
        benchmark::DoNotOptimize(list.tryPut(&record));
        ++i;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

/// A System of many processes without clocks or variables, as a network of
/// untimed automata has them: PROCESSES processes of 3 to 11 locations.
struct ManyProcesses {
    static constexpr uint32_t PROCESSES = 31;
    base::Pointer<System> system{new System};
    std::vector<Process*> processes;

    ManyProcesses()
    {
        system->addClock("t(0)");
        system->reserveLocations(11 * PROCESSES);
        for (uint32_t p = 0; p < PROCESSES; ++p) {
            const int32_t count = p % 2 == 0 ? 11 : 3;
            base::Pointer<Process> process(new Process(size_t(count), std::string("P").append(std::to_string(p))));
            system->addProcess(process);
            for (int32_t n = 0; n < count; ++n)
                process->setLocation(size_t(n), system->getLocationTable().add(process->getIndex(), n,
                                                                           std::string("l").append(std::to_string(n)),
                                                                           false, false));
            process->setInitialLocation(process->getLocation(0));
            processes.push_back(process.get());
        }
    }

    /// Process p to its location of number n (modulo its locations).
    void move(SymbolicState* s, uint32_t p, uint32_t n) const
    {
        s->setLocation(p, processes[p]->getLocation(n % processes[p]->getLocationCount()));
    }
};

/// The lookup of a successor: a state loaded from the store, copied, one
/// process moved, its key made and its discrete part found among PARTS
/// stored ones. Args: 1 when the copy keeps the packed vector it was loaded
/// with, 0 when the store packs the whole vector anew for the key.
void StoreLookupOfMovedStates(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    constexpr uint32_t PARTS = 4096;
    ManyProcesses bench;
    base::Pointer<CSS> store(new CSS(bench.system.get(), false));
    const uint32_t index = store->newIndex();
    std::vector<CSSPassedWaitingList::key_t*> entries;
    SymbolicState* s = SymbolicState::allocate(bench.system.get());
    dbm::dbm_t zone(1);
    zone.makeUnconstrained();
    s->getZone().assignZone(zone);
    for (uint32_t d = 0; d < PARTS; ++d) {
        for (uint32_t p = 0; p < ManyProcesses::PROCESSES; ++p)
            bench.move(s, p, (d >> (p % 12)) + p);
        CSSPassedWaitingList::key_t* entry = nullptr;
        store->add(CSS::Handle(s), zone, index, entry);
        store->releaseHold(entry);
        entries.push_back(entry);
    }
    SymbolicState* loaded = SymbolicState::allocate(bench.system.get());
    uint32_t i = 0;
    for (auto _ : state) {
        store->loadEntry(entries[i % PARTS], loaded);
        SymbolicState* successor = loaded->clone();
        if (!kept)
            successor->locationIdsWritten();  // forgets the packed vector
        bench.move(successor, i % ManyProcesses::PROCESSES, i / 7);
        const CSS::Handle key(successor);
        benchmark::DoNotOptimize(store->findEntry(key, CSS::everyIndex()).hasEntry());
        SymbolicState::release(successor);
        ++i;
    }
    SymbolicState::release(loaded);
    SymbolicState::release(s);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(StoreLookupOfMovedStates)->Arg(0)->Arg(1);
BENCHMARK(PassedWaitingInsert)->ArgsProduct({{1, 8, 32}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(PassedWaitingCovered)->ArgsProduct({{1, 8, 32}, {0, 1}});
BENCHMARK(PassedWaitingCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(PassedListFilter)->Arg(0)->Arg(1);
