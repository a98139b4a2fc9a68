/*
 * Tests symbolic states: pooling, copying, comparison, text forms, urgency and delay, and the
 * decorators that record changes instead of making them. Each test builds its own system, finishes
 * it, takes states from it and releases them by hand. The criterion and the tau clock are set on
 * the SymbolicState class, not on one state, so the tests that use them reset them at the end. In
 * constraints, clock 0 is the reference and declared clocks count from 1.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "model/errors.h"
#include "model/state_decorators.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

// Reads the first meta cell, so a test that uses this as its criterion has to declare cost before
// any other meta variable.
int32_t storedCost(SymbolicState* s) { return s->getMeta()[0]; }

std::string protocol(SymbolicState* s, bool minimal)
{
    std::ostringstream out;
    s->writeProtocol(out, minimal);
    return out.str();
}

} // namespace

TEST(SymbolicStatePool, ReleasedStatesComeBackLastInFirstOut)
{
    SystemBuilder b;
    b.process("P", {{"A"}});
    b.finish();
    SymbolicState* fresh = SymbolicState::allocate(b.system.get());
    EXPECT_EQ(-1, fresh->getTraceIndex());
    EXPECT_EQ(0, fresh->getKeep());
    EXPECT_TRUE(fresh->getZone().isEmpty());
    SymbolicState::release(fresh);
    // Expects the object that was just released, so the release below returns this second
    // allocation.
    EXPECT_EQ(fresh, SymbolicState::allocate(b.system.get()));
    SymbolicState::release(fresh);
}

TEST(SymbolicStatePool, RecycledStatesFitASystemThatGrew)
{
    SystemBuilder b;
    b.variable("v", 0, 3);
    b.process("P", {{"A"}});
    b.finish();
    // Leaves a state sized for the small system to be reused. The system then gains a meta cell
    // and a clock, so the next state must fit the new sizes: 1 meta cell, and dimension 2 for the
    // reference clock plus #tau.
    SymbolicState::release(b.system->getInitialState());
    Variable* depth = b.system->ensureDepthVariable();
    b.system->addClock("#tau");
    SymbolicState* s = b.system->getInitialState();
    EXPECT_EQ(1, s->getMeta().size());
    EXPECT_EQ(2u, s->getZone().getDimension());
    EXPECT_TRUE(depth->setValue(s, 5));
    SymbolicState::release(s);
}

TEST(SymbolicStateCopies, CloneDuplicateAndDiscreteEquality)
{
    SystemBuilder b;
    b.clock("x");
    StateVariable* v = b.variable("v", 0, 9);
    MetaVariable* m = b.meta("m", 0, 9);
    auto p = b.process("P", {{"A"}, {"B"}});
    b.finish();
    SymbolicState* a = b.system->getInitialState();
    a->setTraceIndex(4);
    SymbolicState* c = a->clone();
    EXPECT_TRUE(c->getZone().sharesHeadWith(a->getZone()));
    EXPECT_EQ(4, c->getTraceIndex());
    // Meta cells do not count in the discrete comparison, so a different m keeps the states equal.
    // Changing v below breaks equality, and so does moving only d's location.
    m->setValue(c, 3);
    EXPECT_TRUE(SymbolicState::equalDiscrete(*a, *c));
    v->setValue(c, 1);
    EXPECT_FALSE(SymbolicState::equalDiscrete(*a, *c));
    SymbolicState* d = a->duplicate();
    d->setLocation(0, p[1]);
    EXPECT_FALSE(SymbolicState::equalDiscrete(*a, *d));
    EXPECT_EQ(p[0], a->getLocation(0));
    for (SymbolicState* s : {a, c, d}) SymbolicState::release(s);
}

// The location key is kept up to date by every change instead of being
// computed per lookup: a walk of moves, copies and recycled states checks it
// against the key of the whole vector at each step.
// The kept key and ids agree with the location records.
::testing::AssertionResult locationsAgree(const SymbolicState& s)
{
    if (s.computeLocationKey() != s.getLocationKey()) return ::testing::AssertionFailure() << "stale key";
    for (uint32_t p = 0; p < s.getProcessCount(); ++p) {
        const Location* l = s.getLocationOf(p);
        if (s.getLocationIds()[p] != (l != nullptr ? l->getId() : -1))
            return ::testing::AssertionFailure() << "stale id of process " << p;
    }
    return ::testing::AssertionSuccess();
}

TEST(SymbolicStateCopies, TheLocationKeyAndIdsFollowEveryChangeOfTheLocations)
{
    SystemBuilder b;
    std::vector<std::vector<Location*>> locations;
    for (const char* name : {"P", "Q", "R"}) locations.push_back(b.process(name, {{"A"}, {"B"}, {"C"}}).locations);
    b.finish();
    System* system = b.system.get();

    // Every one of the 27 vectors has a key of its own.
    std::set<uint32_t> keys;
    SymbolicState* s = system->getInitialState();
    for (int code = 0; code < 27; ++code) {
        // Reads code as three base-3 digits, lowest first: 5 gives 2, 1, 0, that is P in C, Q in B
        // and R in A.
        for (uint32_t p = 0, digits = uint32_t(code); p < 3; ++p, digits /= 3) s->setLocation(p, locations[p][digits % 3]);
        EXPECT_TRUE(locationsAgree(*s));
        keys.insert(s->getLocationKey());
    }
    EXPECT_EQ(27u, keys.size());
    SymbolicState::release(s);

    std::mt19937 random(7);
    std::vector<SymbolicState*> live{system->getInitialState()};
    for (int step = 0; step < 2000; ++step) {
        SymbolicState* t = live[random() % live.size()];
        switch (random() % 6) {
        case 0:
        case 1: {
            const uint32_t p = uint32_t(random() % 3);
            t->setLocation(p, locations[p][random() % 3]);
            break;
        }
        case 5:  // as a store loads a vector into a state
            // Raw ids are written directly, so the key is out of date until locationIdsWritten is
            // called.
            for (uint32_t p = 0; p < 3; ++p) t->getLocationIdsToWrite()[p] = locations[p][random() % 3]->getId();
            t->locationIdsWritten();
            break;
        case 2: live.push_back(t->clone()); break;
        case 3: live.push_back(t->cloneDiscrete()); break;
        // Reached for the value 4. With more than one live state the last is replaced by a newly
        // allocated one, otherwise the list grows, so it is never empty and the modulo above never
        // divides by zero.
        default:
            if (live.size() > 1) {
                SymbolicState::release(live.back());
                live.pop_back();
            }
            live.push_back(SymbolicState::allocate(system));
            live.back()->assign(*t);
        }
        // Checks all live states, not just the changed one, to catch a change that leaks into a
        // copy.
        for (SymbolicState* u : live) ASSERT_TRUE(locationsAgree(*u)) << "step " << step;
    }
    // An id beyond the table is refused rather than read.
    live[0]->getLocationIdsToWrite()[1] = int32_t(system->getLocationTable().size());
    EXPECT_THROW(live[0]->locationIdsWritten(), Bug);
    for (SymbolicState* u : live) SymbolicState::release(u);
}

TEST(SymbolicStateRelation, ZonesDecideThenTheCriterion)
{
    SystemBuilder b;
    b.clock("x");
    MetaVariable* cost = b.meta("cost", 0, 9);
    b.process("P", {{"A"}});
    b.finish();
    SymbolicState* a = b.system->getInitialState();
    SymbolicState* c = a->clone();
    cost->setValue(a, 5);
    cost->setValue(c, 3);
    // The result is a pair of bits: 1 when the first state covers the second, 2 when the second
    // covers the first. Equal zones give 3; once the criterion counts, c with cost 3 beats a with
    // cost 5, and relation(a, c) drops to 2.
    EXPECT_EQ(3, SymbolicState::relation(a, c));
    SymbolicState::setCriterion(storedCost);
    EXPECT_EQ(2, SymbolicState::relation(a, c));
    EXPECT_EQ(1, SymbolicState::relation(c, a));
    c->delay();  // c now includes a, and is cheaper
    EXPECT_EQ(0, SymbolicState::relation(a, c) & 1);
    EXPECT_EQ(2, SymbolicState::relation(a, c));
    EXPECT_EQ(3, SymbolicState::getCriterionValue(c));
    SymbolicState::setCriterion(nullptr);
    EXPECT_EQ(0, SymbolicState::getCriterionValue(c));
    SymbolicState::release(a);
    SymbolicState::release(c);
}

TEST(SymbolicStateText, ProtocolFormsOfAZone)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    StateVariable* v = b.variable("v", -9, 9, -3);
    (void)v;
    b.system->ensureDepthVariable();
    b.meta("m", 0, 9, 2);
    auto p = b.process("P", {{"A"}, {"B"}});
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    s->setLocation(0, p[1]);
    s->delay();
    s->tighten(std::vector<constraint_t>{{1, 0, dbm_raw_le(3)}}.data(), 1);
    // In order: the location, zone entries as i, j and bound, then the values of v and m; the
    // depth variable is left out. Bounds appear with the lowest bit of their raw form flipped: x
    // <= 3 is 3 * 2 + 1 = 7 and prints as 6. The minimal form below omits the diagonal entries.
    EXPECT_EQ("1 \n.\n0 0 0\n.\n0 1 0\n.\n1 0 6\n.\n1 1 0\n.\n.\n-3 2 \n.\n", protocol(s, false));
    EXPECT_EQ("1 \n.\n0 1 0\n.\n1 0 6\n.\n.\n-3 2 \n.\n", protocol(s, true));
    std::ostringstream constraints;
    s->printConstraints(constraints);
    EXPECT_EQ("x<=3", constraints.str());
    // Says 0 - x < -1, which is x > 1. The temporary vector lives until the call ends, so its data
    // pointer is valid for that long.
    s->tighten(std::vector<constraint_t>{{0, 1, dbm_raw_lt(-1)}}.data(), 1);
    constraints.str("");
    s->printConstraints(constraints);
    EXPECT_EQ("x>1, x<=3", constraints.str());
    (void)x;
    SymbolicState::release(s);
}

TEST(SymbolicStateText, TheTauClockIsLeftOutAndEmptyStatesEndAtOnce)
{
    SystemBuilder b;
    b.clock("x");
    ClockVariable* tau = b.clock("#tau");
    b.process("P", {{"A"}});
    b.finish();
    SymbolicState::setTauClock(tau->getClockIndex());
    SymbolicState* s = b.system->getInitialState();
    s->delay();
    EXPECT_EQ("0 \n.\n0 1 0\n.\n.\n\n.\n", protocol(s, true));
    // #tau has clock index 2, so a 2 between blanks would betray an entry for it.
    const std::string full = protocol(s, false);
    EXPECT_EQ(std::string::npos, full.find(" 2 "));
    SymbolicState::setTauClock(-1);
    SymbolicState::release(s);
}

TEST(SymbolicStateUrgency, UrgentBinarySynchronisation)
{
    SystemBuilder b;
    StateVariable* open = b.variable("open", 0, 1, 1);
    int32_t c = b.channel("c", true);
    auto p = b.process("P", {{"A"}, {"B"}});
    auto q = b.process("Q", {{"C"}, {"D"}});
    Edge* send = b.edge(p, 0, 1, nullptr, nullptr, c);
    Edge* receive = b.edge(q, 0, 1, b.equals(open, 1), nullptr, -c);
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    EXPECT_TRUE(s->hasUrgentSync(-1));
    EXPECT_FALSE(s->hasUrgentSync(3));
    Edge* pair[] = {send, receive, nullptr};
    // Edge lists end with a null pointer. The pair counts as urgent while the receiver's guard
    // open == 1 holds; setting open to 0 ends that although the channel stays urgent.
    EXPECT_TRUE(s->isUrgentTransition(pair));
    open->setValue(s, 0);
    EXPECT_FALSE(s->hasUrgentSync(-1));
    EXPECT_FALSE(s->isUrgentTransition(pair));
    Edge* reversed[] = {receive, send, nullptr};
    EXPECT_FALSE(s->isUrgentTransition(reversed));
    Edge* none[] = {nullptr};
    EXPECT_FALSE(s->avoidsLoopEntries(none));
    EXPECT_TRUE(s->avoidsLoopEntries(pair));
    SymbolicState::release(s);
}

TEST(SymbolicStateUrgency, CommittedSourcesAndPlainChannels)
{
    SystemBuilder b;
    int32_t plain = b.channel("c");
    auto p = b.process("P", {{"A", true}, {"B"}});
    auto q = b.process("Q", {{"C"}, {"D", false, true}});
    // The guard is constantly 0, yet the transition counts as urgent below: the committed source
    // location is enough.
    Edge* committed = b.edge(p, 0, 1, b.constant(0));
    Edge* send = b.edge(q, 0, 1, nullptr, nullptr, plain);
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    Edge* first[] = {committed, nullptr};
    Edge* second[] = {send, nullptr};
    EXPECT_TRUE(s->isUrgentTransition(first));
    EXPECT_FALSE(s->isUrgentTransition(second));
    EXPECT_FALSE(s->hasUrgentSync(-1));  // no urgent channel at all
    EXPECT_TRUE(s->hasCommitted(-1));
    EXPECT_FALSE(s->hasCommitted(2));
    s->setLocation(0, p[1]);
    EXPECT_FALSE(s->hasCommittedOrUrgent(-1));
    s->setLocation(1, q[1]);
    EXPECT_TRUE(s->hasCommittedOrUrgent(-1));
    SymbolicState::release(s);
}

TEST(SymbolicStateDelay, StoppedClocksStayAndMarkTheStopwatch)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    b.clock("y");
    auto p = b.process("P", {{"A"}});
    p[0]->addClockRate(x, b.constant(0));
    b.system->setHasClockRates(true);
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    s->delay();
    EXPECT_TRUE(b.system->isStopwatchUsed());
    EXPECT_FALSE(s->satisfies(1, 0, dbm_raw_lt(0)) && s->satisfies(0, 1, dbm_raw_lt(-1)));
    EXPECT_TRUE(s->satisfies(0, 2, dbm_raw_lt(-5)));  // y runs
    // A point lists the reference clock, x and y. x has rate 0 in A and stays at 0 while y runs
    // on, so x = 0, y = 7 lies in the zone and x = 1, y = 7 does not.
    const int32_t stopped[] = {0, 0, 7};
    EXPECT_TRUE(s->getZone().holdsIntPoint(stopped, 3));
    const int32_t moved[] = {0, 1, 7};
    EXPECT_FALSE(s->getZone().holdsIntPoint(moved, 3));
    SymbolicState::release(s);
}

TEST(StateDecorators, RecordersCollectWithoutTouchingTheState)
{
    SystemBuilder b;
    ClockVariable* x = b.clock("x");
    ClockVariable* y = b.clock("y");
    StateVariable* v = b.variable("v", 0, 9, 1);
    auto p = b.process("P", {{"A"}});
    auto q = b.process("Q", {{"B"}});
    p[0]->setCostRate(b.constant(2));
    q[0]->setCostRate(b.constant(3));
    Edge* e1 = b.edge(p, 0, 0, nullptr, SystemBuilder::upper(x, 5), 0, b.assign(v, 4));
    Edge* e2 = b.edge(q, 0, 0, nullptr, SystemBuilder::lower(y, 1, true));
    b.finish();
    SymbolicState* s = b.system->getInitialState();
    EXPECT_EQ(5, s->getCostRate());
    std::vector<constraint_t> list;
    Edge* edges[] = {e1, e2, nullptr};
    ConstraintRecorder::collectGuards(s, list, edges);
    ASSERT_EQ(2u, list.size());
    // x <= 5 is stored as 5 * 2 + 1 = 11. The strict y > 1 becomes 0 - y < -1, stored as -1 * 2 =
    // -2 with the lowest bit clear.
    EXPECT_EQ((constraint_t{1, 0, 11}), list[0]);
    EXPECT_EQ((constraint_t{0, 2, -2}), list[1]);

    int32_t vars[1], meta[1];
    double clocks[3] = {0, 0, 0};
    ResetIndicator indicator(s, vars, meta, clocks);
    indicator.reset(2, 7);
    EXPECT_EQ(7.0, clocks[2]);
    e1->getUpdate()->evaluate(&indicator);
    // The update runs against the decorator, so v := 4 lands in the array while the state keeps 1.
    // The origin is still in the zone, which also shows that collecting y > 1 did not tighten it.
    EXPECT_EQ(4, vars[0]);
    EXPECT_EQ(1, v->getValue(s));
    EXPECT_TRUE(s->getZone().containsOrigin());

    StepBackRecord record;
    StepBackRecorder recorder(s, vars, meta, record);
    b.assign(x, 3)->evaluate(&recorder);
    ASSERT_EQ(1u, record.resets.size());
    EXPECT_EQ(1u, record.resets[0].clock);
    EXPECT_EQ(3, record.resets[0].value);
    StateDecorator forward(s);
    EXPECT_EQ(s, forward.getSymbolicState());
    SymbolicState::release(s);
}
