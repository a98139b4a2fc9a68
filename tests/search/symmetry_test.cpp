// Symmetry reduction: elements of scalar sets put into canonical order by
// locations, variables and clocks, the state permuted accordingly, zones
// forwarded one by one, and the canonical form checked against every
// permutation of random states.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "search/search_model.h"
#include "search/symmetry.h"

using namespace searchtest;

namespace {

// P takes one parameter of the scalar type, so naming it in the system line gives one process per
// element: P(0) and P(1). No edge reaches l2 or l3; tests place processes there with at(). owner
// stores an element number rather than data belonging to an element.
const char* TWO_PROCESSES =
    "typedef scalar[2] id_t;\n"
    "id_t owner;\n"
    "process P(const id_t i) { clock x; int v; state l0, l1, l2, l3; init l0;\n"
    "  trans l0 -> l1 { assign owner = i; }; }\n"
    "system P;";

// With no variables and both processes at the same location, only the clocks are left to decide
// the order.
const char* CLOCKS_ONLY =
    "typedef scalar[2] id_t;\n"
    "process P(const id_t i) { clock x; state l0, l1; init l0; }\n"
    "system P;";

// The filter keeps a raw pointer to the system owned by model. Members are destroyed in reverse
// order of declaration, so model has to stay declared before filter.
struct Symmetric {
    CompiledModel model;
    SymmetryFilter filter;
    RecordingSink sink;

    explicit Symmetric(const std::string& text) : model(text)
    {
        filter.setProperty(&pipeline::key::SCALARSET_INFO, model.compiler->getScalarInfo());
        filter.setProperty(&pipeline::key::SYSTEM, model.system.get());
        filter.prepare();
        filter.setSink(&sink);
    }
    // Callers must pass an existing name. EXPECT only records a failure, as ASSERT cannot be used
    // in a function that returns a value, so the null pointer would still be returned.
    Variable* variable(const std::string& name) const
    {
        Variable* v = model.system->findVariable(name);
        EXPECT_NE(nullptr, v) << name;
        return v;
    }
    void set(SymbolicState* s, const std::string& name, int32_t value) const { variable(name)->setValue(s, value); }
    int32_t get(SymbolicState* s, const std::string& name) const { return variable(name)->getValue(s); }
    /// Puts process p at its location of a number.
    void at(SymbolicState* s, uint32_t p, size_t number) const
    {
        s->setLocation(p, model.system->getProcess(p)->getLocation(number));
    }
    /// Makes the zone the single point with the given clock values (clock 1 on).
    static void point(SymbolicState* s, const std::vector<int32_t>& values)
    {
        // Dropping the old constraints first makes the result independent of the zone the state
        // had before. Clock 0 is the reference clock, hence values[c] goes to clock c + 1. A clock
        // without a value stays unconstrained.
        s->getZone().makeUnconstrained();
        for (size_t c = 0; c < values.size(); ++c)
            s->reset(cindex_t(c + 1), values[c]);
    }
};

/// Same locations, state and meta values, and zones.
bool sameState(SymbolicState* a, SymbolicState* b)
{
    // The discrete parts are compared first, so zones are only related for states that agree in
    // everything else.
    if (!SymbolicState::equalDiscrete(*a, *b) || a->getMeta() != b->getMeta())
        return false;
    return SymbolicState::relation(a, b) == 3;
}

}  // namespace

TEST(SymmetryFilter, OrdersProcessesByLocationAndMovesTheirPartsAlong)
{
    Symmetric t(TWO_PROCESSES);
    SymbolicState* s = t.model.initial();
    // Process 0 is at l3 and process 1 at l1, so the two elements must be exchanged: v goes from
    // 7, 2 to 2, 7, the clocks from 5, 9 to 9, 5, and owner from 1 to 0.
    t.at(s, 0, 3);
    t.at(s, 1, 1);
    t.set(s, "P(0).v", 7);
    t.set(s, "P(1).v", 2);
    Symmetric::point(s, {5, 9});  // clock 1 is P(0).x, clock 2 is P(1).x
    t.set(s, "owner", 1);
    Successor record(s, nullptr);
    EXPECT_TRUE(t.filter.tryPut(&record));
    ASSERT_EQ(1u, t.sink.states.size());
    SymbolicState* out = t.sink.states[0];
    // The permutation happens in place: the state forwarded is the very object that was put in.
    EXPECT_EQ(s, out);
    EXPECT_EQ("P(0).l1 P(1).l3", locations(out));
    EXPECT_EQ(2, t.get(out, "P(0).v"));
    EXPECT_EQ(7, t.get(out, "P(1).v"));
    EXPECT_TRUE(out->getZone().front().holdsIntPoint(std::vector<int32_t>{0, 9, 5}.data(), 3)) << zone(out);
    EXPECT_EQ(0, t.get(out, "owner")) << "an element number is remapped with its element";
}

TEST(SymmetryFilter, ACanonicalStatePassesUnchanged)
{
    Symmetric t(TWO_PROCESSES);
    SymbolicState* s = t.model.initial();
    t.at(s, 0, 1);
    t.at(s, 1, 2);
    // The filter works on s itself, so only a copy taken beforehand can show that nothing changed.
    SymbolicState* before = s->clone();
    Successor record(s, nullptr);
    t.filter.tryPut(&record);
    ASSERT_EQ(1u, t.sink.states.size());
    EXPECT_EQ(s, t.sink.states[0]);
    EXPECT_TRUE(sameState(before, s));
    SymbolicState::release(before);
}

TEST(SymmetryFilter, ClocksDecideOnlyWhereTheyDiffer)
{
    Symmetric t(CLOCKS_ONLY);
    // Always equal clocks never cause an exchange.
    SymbolicState* equal = t.model.initial();
    t.at(equal, 0, 1);
    t.at(equal, 1, 1);
    // Delay raises both clocks by the same amount, so the zone holds many points but the clocks
    // are equal in each.
    equal->delay();
    SymbolicState* kept = equal->clone();
    t.filter.canonicalise(equal);
    EXPECT_TRUE(sameState(kept, equal));
    // x of process 0 above x of process 1: exchanged so that the lower clock comes first.
    SymbolicState* apart = t.model.initial();
    Symmetric::point(apart, {4, 2});
    t.filter.canonicalise(apart);
    EXPECT_TRUE(apart->getZone().front().holdsIntPoint(std::vector<int32_t>{0, 2, 4}.data(), 3)) << zone(apart);
    for (SymbolicState* s : {equal, kept, apart})
        SymbolicState::release(s);
}

TEST(SymmetryFilter, AnElementNumberPutsItsElementFirstBeforeClocksDecide)
{
    Symmetric t(TWO_PROCESSES);
    SymbolicState* s = t.model.initial();
    Symmetric::point(s, {1, 3});  // the clocks alone would keep the order
    // Element 1 is the one named by owner, so it moves to position 0 although its clock is the
    // higher one. The clocks go from 1, 3 to 3, 1, and owner follows its element to 0.
    t.set(s, "owner", 1);
    t.filter.canonicalise(s);
    EXPECT_EQ(0, t.get(s, "owner"));
    EXPECT_TRUE(s->getZone().front().holdsIntPoint(std::vector<int32_t>{0, 3, 1}.data(), 3)) << zone(s);
    SymbolicState::release(s);
}

TEST(SymmetryFilter, EveryZoneIsForwardedAsAStateOfItsOwn)
{
    Symmetric t(CLOCKS_ONLY);
    SymbolicState* s = t.model.initial();
    dbm::fed_t three(3);
    // The points are (1, 2), (2, 1) and (3, 0). None contains another, so the reduced union keeps
    // all three. The first is already in order while the other two need an exchange, so no single
    // permutation suits the whole federation.
    for (int32_t k = 0; k < 3; ++k) {
        dbm::dbm_t z(3);
        z.makeUnconstrained();
        z.pinClock(1, 1 + k);
        z.pinClock(2, 2 - k);
        three.addZoneReduced(z);
    }
    ASSERT_EQ(3u, three.size());
    s->setZone(three);
    Successor record(s, nullptr);
    EXPECT_TRUE(t.filter.tryPut(&record));
    ASSERT_EQ(3u, t.sink.states.size());
    EXPECT_NE(s, t.sink.states[0]);
    EXPECT_NE(s, t.sink.states[1]);
    EXPECT_EQ(s, t.sink.states[2]) << "the received successor carries the first zone, last";
    for (SymbolicState* out : t.sink.states) {
        ASSERT_EQ(1u, out->getZone().size());
        // Entry (1, 2) of the matrix bounds clock 1 minus clock 2. The difference is -1 for the
        // point (1, 2) and -3 for (0, 3), the exchanged form of (3, 0).
        EXPECT_LE(out->getZone().front()(1, 2), 1) << "each state has the lower clock first: " << zone(out);
    }
}

TEST(SymmetryFilter, ASingleElementChangesNothing)
{
    Symmetric t("typedef scalar[1] id_t;\nint a[id_t];\n"
                "process P(const id_t i) { clock x; state l0, l1; init l0; }\nsystem P;");
    SymbolicState* s = t.model.initial();
    t.at(s, 0, 1);
    t.set(s, "a[0]", 4);
    SymbolicState* before = s->clone();
    // With one element there is no pair to exchange, so all three entry points are run on the same
    // state and compared once at the end.
    t.filter.canonicalise(s);
    t.filter.sortBySelection(s);
    t.filter.sortByExchange(s);
    EXPECT_TRUE(sameState(before, s));
    SymbolicState::release(before);
    SymbolicState::release(s);
}

TEST(SymmetryFilter, SelectionAndExchangeSortsReachTheSameOrder)
{
    Symmetric t("typedef scalar[3] id_t;\nint a[id_t];\n"
                "process P() { state l; init l; }\nsystem P;");
    // The greatest element at position 0, the least at position 1.
    for (int kind = 0; kind < 3; ++kind) {
        // Each sort gets a fresh state, otherwise the later ones would start from sorted input.
        // Going from 9, 1, 5 to 1, 5, 9 moves every element, which takes at least two exchanges.
        SymbolicState* s = t.model.initial();
        t.set(s, "a[0]", 9);
        t.set(s, "a[1]", 1);
        t.set(s, "a[2]", 5);
        if (kind == 0)
            t.filter.sortBySelection(s);
        else if (kind == 1)
            t.filter.sortByExchange(s);
        else
            t.filter.canonicalise(s);
        EXPECT_EQ(1, t.get(s, "a[0]")) << "sort " << kind;
        EXPECT_EQ(5, t.get(s, "a[1]")) << "sort " << kind;
        EXPECT_EQ(9, t.get(s, "a[2]")) << "sort " << kind;
        SymbolicState::release(s);
    }
}

TEST(SymmetryFilter, CanonicalFormIsTheSameForEveryPermutation)
{
    Symmetric t("typedef scalar[3] id_t;\n"
                "int[0,3] a[id_t];\n"
                "id_t owner;\n"
                "process P(const id_t i) { clock x; int[0,3] v; state s0, s1, s2; init s0; }\n"
                "system P;");
    ASSERT_EQ(1u, t.filter.getScalarsets().size());
    const SymmetryFilter::scalarset_t& set = t.filter.getScalarsets()[0];
    ASSERT_EQ(3u, set.elements.size());
    // The fixed seed gives the same 200 states on each run, so a reported round can be reproduced.
    std::mt19937 random(11);
    auto pick = [&](int n) { return int32_t(random() % unsigned(n)); };
    for (int round = 0; round < 200; ++round) {
        SymbolicState* s = t.model.initial();
        for (uint32_t p = 0; p < 3; ++p) {
            t.at(s, p, size_t(pick(2)));  // few locations: ties are frequent
            t.set(s, "P(" + std::to_string(p) + ").v", pick(2));
            t.set(s, "a[" + std::to_string(p) + "]", pick(2));
        }
        t.set(s, "owner", pick(3));
        Symmetric::point(s, {pick(3), pick(3), pick(3)});
        SymbolicState* canonical = s->clone();
        t.filter.canonicalise(canonical);
        // Agreement between permutations alone would also hold for a consistent but unsorted
        // result, so the order of neighbours is checked separately.
        for (size_t k = 1; k < 3; ++k)
            EXPECT_FALSE(t.filter.mustSwap(canonical, set, set.elements[k - 1], set.elements[k]))
                << "round " << round << ": elements " << k - 1 << " and " << k << " out of order";
        // Every permutation of the state has the same canonical form.
        std::vector<size_t> order{0, 1, 2};
        // next_permutation visits all six orders only when started from the sorted one. The first
        // pass is the identity, which exchanges nothing.
        do {
            SymbolicState* permuted = s->clone();
            // Move element order[k] to position k by transpositions.
            std::vector<size_t> where{0, 1, 2};  // where[e]: position now holding original element e
            std::vector<size_t> holds{0, 1, 2};  // holds[p]: original element at position p
            // For order 2, 0, 1: step 0 exchanges positions 0 and 2, giving 2, 1, 0; step 1 finds
            // element 0 at position 2 and exchanges 1 and 2, giving 2, 0, 1; step 2 has nothing to
            // do. Positions below k are final, so from is never less than k.
            for (size_t k = 0; k < 3; ++k) {
                const size_t from = where[order[k]];
                if (from == k)
                    continue;
                // swapElements is given positions, not original elements, and earlier exchanges
                // may have moved an element. The two tables track this; holds is updated first
                // because where is rebuilt from it.
                t.filter.swapElements(permuted, set, set.elements[k], set.elements[from]);
                std::swap(holds[k], holds[from]);
                where[holds[k]] = k;
                where[holds[from]] = from;
            }
            t.filter.canonicalise(permuted);
            EXPECT_TRUE(sameState(canonical, permuted))
                << "round " << round << ", permutation " << order[0] << order[1] << order[2];
            SymbolicState::release(permuted);
        } while (std::next_permutation(order.begin(), order.end()));
        SymbolicState::release(canonical);
        SymbolicState::release(s);
    }
}
