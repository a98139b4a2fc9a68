/*
 * Checks a model system as a whole: its initial state, variables, channel priorities, clock rates,
 * invariants, printing and the backward step. Tests that need a state declare clocks, variables
 * and processes through a SystemBuilder, call finish(), take a state from getInitialState() and
 * give it back with SymbolicState::release. The bit-array and priority tests need no processes and
 * work on a bare System. Several tests change a location after finish(), so the system must answer
 * from the location as it is at the time of the call.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/exceptions.h"
#include "model/errors.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

// The n-th location in the list goes to process n, so the list must follow the order in which the
// processes were added. The caller owns the returned state and must release it.
SymbolicState* stateAt(SystemBuilder& b, std::initializer_list<const Location*> locations)
{
    SymbolicState* s = b.system->getInitialState();
    uint32_t p = 0;
    for (const Location* l : locations) s->setLocation(p++, l);
    return s;
}

} // namespace

TEST(SystemInitialState, InvariantsDecideWhetherItExists)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    StateVariable* v = b.variable("v", 0, 9, 4);
    auto p = b.process("P", {{"A"}});
    // x <= 5 admits the origin, where the clocks start, so this invariant lets the initial state
    // exist.
    p[0]->setInvariant(SystemBuilder::upper(x, 5), "x <= 5");
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    EXPECT_EQ(p[0], s->getLocation(0));
    EXPECT_EQ(4, v->getValue(s));
    EXPECT_TRUE(s->getZone().containsOrigin());
    // The bound (0, 1) < 0 reads 0 - x < 0, that is x > 0, which no point of an undelayed zone
    // meets.
    EXPECT_FALSE(s->satisfies(0, 1, dbm_raw_lt(0)));  // every clock is 0: not delayed
    // From here on s serves only as an address to compare with; the state behind it must not be
    // read.
    SymbolicState::release(s);

    // With x >= 1 the origin is excluded, so no initial state is left and the call must throw.
    p[0]->setInvariant(SystemBuilder::lower(x, 1), "x >= 1");
    try {
        b.system->getInitialState();
        FAIL() << "expected InitialStateUndefinedException";
    } catch (const InitialStateUndefinedException& e) {
        EXPECT_STREQ("The initial state is undefined", e.what());
    }
    // The refused state went back to the pool.
    SymbolicState* recycled = SymbolicState::allocate(b.system.get());
    EXPECT_EQ(s, recycled);
    SymbolicState::release(recycled);
}

TEST(SystemVariables, BitArraysOpenAWordEveryThirtyTwoElements)
{
    System system;
    // Elements 0 to 31 fill word 0 and element 32 opens word 1 at its lowest bit, hence mask 1.
    std::vector<StateBitVariable*> bits = system.addStateBitArray("a", 0, std::vector<bool>(33, false));
    EXPECT_EQ(2, system.getStateWordCount());
    EXPECT_EQ(1, bits[32]->getWordIndex());
    EXPECT_EQ(1u, bits[32]->getMask());
    EXPECT_EQ(0, bits[31]->getWordIndex());
    EXPECT_EQ("a[32]", bits[32]->getName());
    // The second argument is the index of the first element, so an array that starts at 3 names it
    // b[3].
    EXPECT_EQ("b[3]", system.addMetaBitArray("b", 3, {true})[0]->getName());
    // The 33 state bits and the single meta bit are counted together.
    EXPECT_EQ(34u, system.getDiscreteVariables().size());
}

TEST(SystemVariables, DepthCountsTransitionsOnce)
{
    SystemBuilder b;
    auto p = b.process("P", {{"A"}});
    Edge* loop = b.edge(p, 0, 0);
    b.finish();
    // The variable is requested before the state is made, so that the state has room for it.
    // Asking again must return the same variable and add no cell, or a transition could be counted
    // twice.
    Variable* depth = b.system->ensureDepthVariable();
    const size_t cells = b.system->getVariableCount();
    EXPECT_EQ(depth, b.system->ensureDepthVariable());
    EXPECT_EQ(cells, b.system->getVariableCount());
    SymbolicState* s = b.system->getInitialState();
    Edge* edges[] = {loop, nullptr};
    for (int k = 0; k < 3; ++k) b.system->applyTransition(s, edges);
    EXPECT_EQ(3, depth->getValue(s));
    EXPECT_EQ(INT32_MIN, b.system->ensureDistVariable()->getMin());
    SymbolicState::release(s);
}

TEST(SystemVariables, UpdatesRunBeforeEdgesAfter)
{
    SystemBuilder b;
    StateVariable* v = b.variable("v", 0, 100);
    auto p = b.process("P", {{"A"}});
    Edge* e = b.edge(p, 0, 0, nullptr, nullptr, 0, b.code([&](Program& prog) {
        // v := v * 10
        prog.emit({}, OP_PUSH, static_cast<int32_t>(v->getIndex()));
        prog.emit({}, OP_LID, static_cast<int32_t>(v->getIndex()));
        prog.emit({}, OP_PUSH, 10);
        prog.emit({}, OP_MULT);
        prog.emit({}, OP_STORE);
    }));
    b.finish();
    // From v = 0 the two before-updates give 3, the edge makes it 30 and the after-update 35.
    // Running the before-updates after the edge would give 8, and keeping just the last one
    // appended would give 25.
    b.system->appendBeforeUpdate(b.increment(v, 1));
    b.system->appendBeforeUpdate(b.increment(v, 2));
    b.system->appendAfterUpdate(b.increment(v, 5));
    SymbolicState* s = b.system->getInitialState();
    Edge* edges[] = {e, nullptr};
    b.system->applyTransition(s, edges);
    EXPECT_EQ(35, v->getValue(s));
    SymbolicState::release(s);
}

TEST(SystemVariables, TimeClockSelectionsAndLookup)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    b.clock("y");
    StateVariable* v = b.variable("v", 0, 1);
    std::vector<StateBitVariable*> bit = b.system->addStateBitArray("f", 0, {false});
    for (int k = 0; k < 4; ++k) b.variable("w", 0, 1);
    StateVariable* fifth = b.variable("u", 0, 1);
    ClockVariable* time = b.system->addTimeClock();
    // Clock 0 is the reference clock, and x and y hold 1 and 2, so the added clock gets 3.
    EXPECT_EQ(3, b.system->getTimeClockIndex());
    EXPECT_EQ(3, time->getClockIndex());
    const size_t cells = b.system->getVariableCount();
    // Removal takes away the clock and its variable cell and resets the index to -1. A second
    // removal finds no time clock and must change nothing.
    b.system->removeTimeClock();
    EXPECT_EQ(3u, b.system->getClockCount());
    EXPECT_EQ(cells - 1, b.system->getVariableCount());
    EXPECT_EQ(-1, b.system->getTimeClockIndex());
    b.system->removeTimeClock();
    EXPECT_EQ(cells - 1, b.system->getVariableCount());
    // The selections take variable indices but return indices of another kind: positions in the
    // state here, clock indices below. Variables of a kind that is not asked for add no entry, as
    // x does here and v in selectClocks.
    EXPECT_EQ(std::set<uint32_t>{static_cast<uint32_t>(fifth->getStateIndex())},
              b.system->selectStateVariables({x->getIndex(), fifth->getIndex(), bit[0]->getIndex()}));
    EXPECT_EQ(std::set<uint32_t>{1}, b.system->selectClocks({x->getIndex(), v->getIndex()}));
    EXPECT_EQ(v, b.system->findVariable("v"));
    EXPECT_EQ(nullptr, b.system->findVariable("nothing"));
    // Cells 0 and 1 stay. The pointers to later variables are not used after this.
    b.system->eraseVariablesFrom(2);
    EXPECT_EQ(2u, b.system->getVariableCount());
}

TEST(SystemPriorities, PairsClosureAndLevels)
{
    System system;
    system.initPriorities(4);  // a = 1, b = 2, c = 3, d = 4
    // The first set ranks above the second, and each member of one is paired with each member of
    // the other.
    system.setPriorityPairs({2, 3}, {1});
    system.setPriorityPairs({4}, {2, 3});
    EXPECT_TRUE(system.hasChannelPriority(2, 1));
    EXPECT_TRUE(system.hasChannelPriority(3, 1));
    EXPECT_TRUE(system.hasChannelPriority(4, 2));
    EXPECT_TRUE(system.hasChannelPriority(4, 3));
    EXPECT_FALSE(system.hasChannelPriority(4, 1));
    std::string message;
    // The check also completes the relation: 4 over 2 and 2 over 1 give 4 over 1, which was absent
    // before the call. Indirect pairs can therefore be relied on only after it.
    EXPECT_TRUE(system.checkPriorities(message));
    EXPECT_TRUE(system.hasChannelPriority(4, 1));
    EXPECT_FALSE(system.hasChannelPriority(1, 4));
    EXPECT_TRUE(system.hasPriorities());
}

TEST(SystemPriorities, ACycleIsReportedAtItsFirstDiagonalEntry)
{
    System system;
    system.initPriorities(2);
    system.setPriorityPairs({1}, {2});
    system.setPriorityPairs({2}, {1});
    std::string message;
    // 1 over 2 and 2 over 1 close to 1 over 1, so a channel outranks itself. The same holds for 2,
    // but the message names the first such channel.
    EXPECT_FALSE(system.checkPriorities(message));
    EXPECT_EQ("$Inconsistent_priorities_for_channels 1 $and 1", message);
}

TEST(SystemPriorities, DefaultLevelRelationsGoToUnnamedChannels)
{
    System system;
    system.initPriorities(3);
    system.setPriorityPairs({1}, {0});  // 1 above default
    // The flags are indexed by channel, with entry 0 for the default level. Channels 2 and 3 are
    // unnamed, so 1 over 0 becomes 1 over 2 and 1 over 3, while 2 and 3 stay unordered between
    // themselves.
    system.expandDefaultPriority({true, true, false, false});
    EXPECT_TRUE(system.hasChannelPriority(1, 2));
    EXPECT_TRUE(system.hasChannelPriority(1, 3));
    EXPECT_FALSE(system.hasChannelPriority(2, 3));
    std::string message;
    EXPECT_TRUE(system.checkPriorities(message));
    EXPECT_TRUE(system.isPriorityTotal());
}

TEST(SystemClockRates, RatesMustBeZeroOrOneAndAgree)
{
    struct Case {
        int32_t first, second;
        const char* message;  // null: accepted
    };
    // A conflict is reported at the second process, with the rate that it asks for. An explicit
    // rate of 1 is therefore not the same as giving no rate: after a 0 it is refused.
    for (const Case& c : {Case{2, 1, "[P.A:x] Clock rate(2) must be to 0 or 1."},
                          Case{1, 0, "[Q.B] Conflicting x'==0"}, Case{0, 1, "[Q.B] Conflicting x'==1"},
                          Case{0, 0, nullptr}}) {
        SystemBuilder b;
        ClockVariable* x = b.clock("x");
        auto p = b.process("P", {{"A"}});
        auto q = b.process("Q", {{"B"}});
        p[0]->addClockRate(x, b.constant(c.first));
        q[0]->addClockRate(x, b.constant(c.second));
        b.finish();
        SymbolicState* s = b.system->getInitialState();
        // The filler 7 shows that an accepted call writes both words.
        uint32_t out[2] = {7, 7};
        if (c.message) {
            try {
                b.system->computeClockRates(s, out);
                // ADD_FAILURE, unlike FAIL, does not leave the test, so the state is still
                // released and the remaining cases run.
                ADD_FAILURE() << "expected " << c.message;
            } catch (const RuntimeException& e) {
                EXPECT_STREQ(c.message, e.what());
            }
        } else {
            EXPECT_TRUE(b.system->computeClockRates(s, out));
            EXPECT_EQ(2u, out[0]);
            EXPECT_EQ(2u, out[1]);
        }
        SymbolicState::release(s);
    }
}

TEST(SystemInvariants, CommittedAndUrgentTestsFollowLocationChanges)
{
    // The system sums up its locations once; a later change must be seen.
    SystemBuilder b;
    auto p = b.process("P", {{"A"}});
    auto q = b.process("Q", {{"B"}});
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    EXPECT_FALSE(s->hasCommitted(-1));
    EXPECT_FALSE(s->hasCommittedOrUrgent(-1));
    // An urgent location counts only in the combined test, whereas a committed one, set below,
    // counts in both.
    q[0]->setUrgent(true);
    EXPECT_FALSE(s->hasCommitted(-1));
    EXPECT_TRUE(s->hasCommittedOrUrgent(-1));
    q[0]->setUrgent(false);
    p[0]->setCommitted(true);
    EXPECT_TRUE(s->hasCommitted(-1));
    EXPECT_TRUE(s->hasCommittedOrUrgent(-1));
    SymbolicState::release(s);
}

TEST(SystemInvariants, GroupsSelectProcessesByPriority)
{
    SystemBuilder b;
    auto p = b.process("P", {{"A"}});
    auto q = b.process("Q", {{"B"}});
    auto r = b.process("R", {{"C"}});
    p.process->setPriority(1);
    r.process->setPriority(1);
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    // A constant 0 is an invariant that never holds. P and R form group 1, and Q, whose priority
    // is not set, is found under -1, so only the group of Q and the check over all processes fail.
    q[0]->setInvariant(b.constant(0), "false");
    EXPECT_TRUE(b.system->checkGroupInvariants(s, 1));
    EXPECT_FALSE(b.system->checkGroupInvariants(s, -1));
    EXPECT_FALSE(b.system->checkInvariants(s));
    // A null expression removes the invariant, so the failure moves to group 1 with R.
    q[0]->setInvariant(nullptr, "");
    r[0]->setInvariant(b.constant(0), "false");
    EXPECT_FALSE(b.system->checkGroupInvariants(s, 1));
    EXPECT_TRUE(b.system->checkGroupInvariants(s, -1));
    SymbolicState::release(s);
}

TEST(SystemPrint, LocationsValuesAndProcesses)
{
    SystemBuilder b;
    StateVariable* v = b.variable("v", -5, 5, -2);
    (void)v;
    auto p = b.process("P", {{"a"}});
    auto q = b.process("Q", {{"b"}});
    b.finish();
    SymbolicState* s = stateAt(b, {p[0], q[0]});
    std::ostringstream locations, state, whole;
    b.system->printLocations(s, locations);
    EXPECT_EQ("( P.a Q.b )", locations.str());
    b.system->printState(s, state);
    EXPECT_EQ("( P.a Q.b ) v=-2 \n", state.str());
    b.system->print(whole);
    // Position 0 means that the output begins with this text; what follows is not compared.
    EXPECT_EQ(0u, whole.str().find("The system has 2 processes.\n\nProcess: P\n"));
    SymbolicState::release(s);
}

TEST(SystemStepBack, TheSourceZoneThatLeadsIntoTheTarget)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    ClockVariable* y = b.clock("y");
    auto p = b.process("P", {{"A"}, {"B"}});
    p[0]->setInvariant(SystemBuilder::upper(y, 10), "y <= 10");
    Edge* e = b.edge(p, 0, 1, nullptr, SystemBuilder::lower(x, 2), 0, b.assign(x, 0));
    b.finish();
    SymbolicState* source = b.system->getInitialState();
    // Without this the source would hold just the initial point, and the result would be cut down
    // to it.
    source->getZone().makeUnconstrained();
    // Target: x == 0 and y <= 3.
    dbm::fed_t target(3);
    target.makeUnconstrained();
    target.constrainOne(2, 0, dbm_raw_le(3));
    target.constrainOne(1, 0, dbm_raw_le(0));
    Edge* edges[] = {e, nullptr};
    // Undoing x := 0 frees x and keeps y <= 3; the guard then adds x >= 2. So (2, 3) is inside,
    // (1, 3) fails the guard and (2, 4) fails the bound on y. Entry 0 of each point is the
    // reference clock.
    b.system->stepBack(source, edges, target, nullptr, -1);
    const int32_t inside[] = {0, 2, 3};
    const int32_t early[] = {0, 1, 3};
    const int32_t late[] = {0, 2, 4};
    EXPECT_TRUE(target.holdsIntPoint(inside, 3));
    EXPECT_FALSE(target.holdsIntPoint(early, 3));
    EXPECT_FALSE(target.holdsIntPoint(late, 3));
    EXPECT_TRUE(source->getZone().holdsIntPoint(early, 3));  // the source is not changed

    dbm::fed_t again(3);
    again.makeUnconstrained();
    // y >= 50 contradicts the invariant y <= 10 of A, so no source zone remains, and that is
    // raised as a Bug rather than returned as an empty federation.
    base::Pointer<Expression> never = SystemBuilder::lower(y, 50);
    EXPECT_THROW(b.system->stepBack(source, edges, again, never.get(), -1), Bug);
    SymbolicState::release(source);
}
