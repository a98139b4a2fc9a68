// Extrapolation filters and active-clock reduction: global bounds with exact
// diagonals, local and lower/upper bounds per location, drift, the clocks
// freed, and reachability kept sound by every extrapolation.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "base/exceptions.h"
#include "dbm/fed_oracle.h"
#include "model/clock_expression.h"
#include "search/extrapolation_filter.h"
#include "search/search_model.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"

using namespace searchtest;

namespace {

/// A filter configured with the model's system and an expression info, prepared.
template <typename F>
void setUp(F& filter, const CompiledModel& m, const ExtrapolationInfo& info = ExtrapolationInfo())
{
    // Both pointers are set before prepare(), because prepare() works from them. A defaulted info
    // is a temporary that lives until the call to setUp ends, so it is still there while prepare()
    // runs.
    filter.setProperty(&pipeline::key::SYSTEM, m.system.get());
    filter.setProperty(&pipeline::key::EXPRESSION_INFO, &info);
    filter.prepare();
}

/// The initial state delayed and then constrained by clock >= at least.
SymbolicState* atLeast(const CompiledModel& m, std::vector<std::pair<std::string, int32_t>> bounds)
{
    // The zone is built by delaying first and bounding afterwards. From all clocks at 0 the delay
    // gives clocks that are equal and unbounded, so {x, 100}, {y, 50} ends as x = y >= 100.
    // Invariants play no part here: tests ask for x >= 100 in a location that requires x <= 4.
    SymbolicState* state = m.initial();
    state->delay();
    for (const auto& [clock, value] : bounds) {
        // A lower bound is written as a difference from the reference clock 0: x >= 10 becomes 0 -
        // x <= -10, hence the swapped order and the negated value.
        constraint_t c{0, m.clock(clock), dbm_raw_le(-value)};
        EXPECT_TRUE(state->tighten(&c, 1));
    }
    return state;
}

/// The zone text of a state after it went through the filter.
template <typename F>
std::string extrapolated(F& filter, SymbolicState* state)
{
    // The sink is gone when this call returns, so the filter must get a new one before its next
    // tryPut. Each call installs its own, which lets a test use one filter several times.
    RecordingSink sink;
    filter.setSink(&sink);
    Successor record(state, nullptr);
    EXPECT_TRUE(filter.tryPut(&record));
    // The checked at() throws when nothing arrived, where operator[] would read past the end.
    return zone(sink.states.at(0));
}

}  // namespace

// Entry 0 of the bounds belongs to the reference clock and entry 1 to x, whose only comparison is
// with 5. The zone x >= 10 lies wholly above 5, so its lower bound is relaxed to x > 5.
TEST(ExtrapolationFilter, WidensBeyondTheLargestConstant)
{
    CompiledModel m("clock x;\nprocess P() { state a, b; init a; trans a -> b { guard x <= 5; }; }\nsystem P;");
    ExtrapolationFilter filter;
    setUp(filter, m);
    EXPECT_EQ(filter.getMaxBounds(), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(extrapolated(filter, atLeast(m, {{"x", 10}})), "x>5");
}

TEST(ExtrapolationFilter, WideDiagonalRangesKeepWhatEveryValueWouldKeep)
{
    // A diagonal bound of a wide range is one entry; each state keeps the
    // values that cut its zones and the nearest on each side. Against the
    // split on every value of the ranges, zone for zone.
    CompiledModel m("clock x, y, z;\nint[-7,9] n; int[3,40] k; int[-50,-45] far;\n"
                    "process P() { state a { x <= 30 }, b; init a;\n"
                    "  trans a -> b { guard x - y < n && z - x <= k && y - z > far; }, b -> a { assign y = 0; }; }\n"
                    "system P;");
    ExtrapolationFilter filter;
    setUp(filter, m);
    ExtrapolationInfo info;
    m.system->accept(info);
    const std::set<constraint_t> all = info.getDifferenceConstraints();
    const std::vector<constraint_t> everyValue(all.begin(), all.end());
    // The ranges hold 17 values for n, 38 for k and 6 for far, 61 in all. More than 50 constraints
    // shows that the oracle's side really is split on the single values.
    ASSERT_GT(everyValue.size(), 50u);
    const cindex_t n = m.system->getClockCount();
    zone_oracle::Generator gen(2024);
    std::vector<constraint_t> chosen;
    int fewer = 0;
    for (int round = 0; round < 150; ++round) {
        // The third argument runs through 1 to 60 and starts again, so the 150 rounds cover it
        // twice in full and then up to 30.
        dbm::fed_t zones = fed_oracle::randomFed(gen, n, 1 + round % 60, 3);
        // Splitting changes a federation in place, so each side works on its own copy, and zones
        // stays untouched for diagonalsFor, which has to judge the unsplit zones.
        dbm::fed_t byValue = zones;
        byValue.splitExtrapolateKeepDiagonals(everyValue.data(), everyValue.data() + everyValue.size(),
                                              filter.getMaxBounds().data());
        // The vector lives across rounds, so the count below is right only if diagonalsFor
        // replaces its content instead of appending to it.
        filter.diagonalsFor(zones, chosen);
        fewer += chosen.size() < everyValue.size();
        dbm::fed_t byRange = zones;
        byRange.splitExtrapolateKeepDiagonals(chosen.data(), chosen.data() + chosen.size(), filter.getMaxBounds().data());
        ASSERT_EQ(fed_oracle::zonesOf(byValue), fed_oracle::zonesOf(byRange)) << "round " << round;
    }
    // The equality above would also hold if diagonalsFor returned every value each time. This
    // count rules that out, asking for a smaller choice in more than 30 of the 150 rounds.
    EXPECT_GT(fewer, 30) << "zones bounded in a diagonal direction need fewer of the values";
}

TEST(ExtrapolationFilter, KeepsDiagonalConstraintsExact)
{
    CompiledModel m("clock x, y;\n"
                    "process P() { state a, b; init a; trans a -> b { guard x - y <= 2; }, b -> a { assign y = 0; }; }\n"
                    "system P;");
    ExtrapolationFilter filter;
    setUp(filter, m);
    // The guard has to be collected as a diagonal first, or the rest of the test would say nothing
    // about diagonals.
    ASSERT_FALSE(filter.getDiagonals().empty());
    // 1 <= x - y <= 2 with x >= 100: x = y >= 1 and x <= 2, y reset, delayed.
    SymbolicState* state = atLeast(m, {{"x", 1}});
    constraint_t upper{m.clock("x"), 0, dbm_raw_le(2)};
    ASSERT_TRUE(state->tighten(&upper, 1));
    // Resetting y while 1 <= x <= 2 fixes x - y between 1 and 2. The delay that follows moves both
    // clocks alike, so the difference survives while x can grow to 100 and beyond.
    state->reset(m.clock("y"), 0);
    state->delay();
    constraint_t far{0, m.clock("x"), dbm_raw_le(-100)};
    ASSERT_TRUE(state->tighten(&far, 1));
    std::string text = extrapolated(filter, state);
    // Only the diagonal is looked for, because the single-clock bounds in the text may be widened.
    EXPECT_NE(text.find("x-y<=2"), std::string::npos) << text;
}

TEST(ExtrapolationFilter, DriftAddsTheLowerBoundZoneToUnboundedZones)
{
    CompiledModel m("clock x, y;\nprocess P() { state a, b; init a; trans a -> b { guard x >= 3 && y >= 3; }; }\nsystem P;");
    for (bool drift : {false, true}) {
        ExtrapolationFilter filter;
        // Drift has to be set before setUp, which ends by calling prepare().
        filter.setProperty(&pipeline::key::KALDE_DRIFT, &drift);
        setUp(filter, m);
        RecordingSink sink;
        filter.setSink(&sink);
        // With no bounds given, the state is x = y with no upper limit. With drift on, a second
        // zone joins it; with drift off, the one zone stays alone.
        Successor unbounded(atLeast(m, {}), nullptr);  // x = y: no lower-bound zone inside
        filter.tryPut(&unbounded);
        SymbolicState* bounded = m.initial();  // x = 0: bounded above
        Successor record(bounded, nullptr);
        filter.tryPut(&record);
        EXPECT_EQ(sink.states[0]->getZone().size(), drift ? 2u : 1u) << "drift " << drift;
        EXPECT_EQ(sink.states[1]->getZone().size(), 1u) << "a bounded zone gains nothing";
    }
}

TEST(LocalExtrapolationFilter, UsesTheLargestBoundOfTheCurrentLocations)
{
    // y is compared nowhere: it is extrapolated with minus infinity.
    CompiledModel m("clock x, y;\n"
                    "process P() { state a { x <= 4 }, a2; init a; }\n"
                    "process Q() { state c { x <= 9 }, c2; init c2; }\n"
                    "system P, Q;");
    LocalExtrapolationFilter local;
    setUp(local, m);
    // P is in a and Q in c2, so only the invariant x <= 4 counts, and x >= 100 becomes x > 4. With
    // y's bounds gone, the relation x = y disappears from the text as well.
    EXPECT_EQ(extrapolated(local, atLeast(m, {{"x", 100}, {"y", 50}})), "x>4");
    SymbolicState* both = atLeast(m, {{"x", 100}, {"y", 50}});
    m.moveTo(both, "Q", "c");
    // With P in a and Q in c the bounds 4 and 9 both apply, and the larger one wins, since a
    // smaller one would merge values that c still tells apart.
    EXPECT_EQ(extrapolated(local, both), "x>9");
    SymbolicState* none = atLeast(m, {{"x", 100}});
    m.moveTo(none, "P", "a2");
    // In a2 and c2 no clock is compared, so x has no bound either and the zone becomes
    // unconstrained, which prints as empty text.
    EXPECT_EQ(extrapolated(local, none), "");
}

TEST(LocalExtrapolationFilters, RefuseDiagonalConstraints)
{
    CompiledModel m("clock x, y;\nprocess P() { state a, b; init a; trans a -> b { guard x - y < 1; }; }\nsystem P;");
    LocalExtrapolationFilter local;
    LULocalExtrapolationFilter lu;
    // The info property is left unset, so the refusal has to come from the guard x - y < 1 in the
    // system itself. Both filters must raise it in prepare(), before a state is put through them.
    for (pipeline::Connectable* filter : std::initializer_list<pipeline::Connectable*>{&local, &lu}) {
        filter->setProperty(&pipeline::key::SYSTEM, m.system.get());
        try {
            filter->prepare();
            ADD_FAILURE() << "expected RuntimeException";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
}

TEST(LULocalExtrapolationFilter, SeparateBoundsUnlessSwitchedOffExceptForTau)
{
    CompiledModel m("clock x, t;\n"
                    "process P() { state a { x <= 3 && t <= 3 }, b; init a; trans a -> b { guard x >= 8 && t >= 8; }; }\n"
                    "system P;");
    const size_t a = size_t(m.location("P", "a")->getId());
    const uint32_t x = m.clock("x"), t = m.clock("t");
    // The #tau clock is static state shared by all tests, so it is set before the filters are
    // prepared and put back to -1 at the end.
    SymbolicState::setTauClock(int32_t(t));
    for (bool separate : {true, false}) {
        LULocalExtrapolationFilter lu;
        lu.setProperty(&pipeline::key::EXTRAPOLATE_LU, &separate);
        setUp(lu, m);
        for (const LULocalExtrapolationFilter::Bound& b : lu.getBounds(a)) {
            if (b.clock == x) {
                EXPECT_EQ(b.lower, 8);
                // In a, x has the upper bound 3 from the invariant and the lower bound 8 from the
                // guard. Without separate bounds both take the larger, 8.
                EXPECT_EQ(b.upper, separate ? 3 : 8);
            } else if (b.clock == t) {
                EXPECT_EQ(b.lower, 8);
                EXPECT_EQ(b.upper, 3) << "the #tau clock keeps separate bounds";
            }
        }
        // x >= 5: above the upper bound 3 but not above the lower bound 8.
        SymbolicState* state = atLeast(m, {{"x", 5}});
        std::string text = extrapolated(lu, state);
        // A lower bound on a clock is dropped once it exceeds the clock's upper-bound constant.
        // With 3, x >= 5 is lost; with the merged 8, 5 is still below the constant and the bound
        // stays.
        EXPECT_EQ(text.find("x>=5") != std::string::npos, !separate) << text;
    }
    // The checks above use EXPECT, which carries on after a failure, so a failed comparison does
    // not leave the #tau clock set for later tests.
    SymbolicState::setTauClock(-1);
}

TEST(ActiveClockReduction, FreesClocksNotComparedBeforeTheirReset)
{
    CompiledModel m("clock x, y;\n"
                    "process P() { state a, b; init a; trans a -> b { guard x >= 2; }, b -> a { guard y <= 7; assign x = 0; }; }\n"
                    "system P;");
    ExtrapolationFilter filter;
    setUp(filter, m);
    const size_t a = size_t(m.location("P", "a")->getId()), b = size_t(m.location("P", "b")->getId());
    const uint32_t x = m.clock("x"), y = m.clock("y");
    // The filter looks ahead along the edges. In a, x is compared by the guard leaving a, and y is
    // active too, because a -> b does not reset it and b then compares it with 7.
    EXPECT_TRUE(filter.isActive(a, x));
    EXPECT_FALSE(filter.isActive(b, x)) << "x is reset on the only edge leaving b";
    EXPECT_TRUE(filter.isActive(b, y));

    SymbolicState* state = atLeast(m, {{"x", 2}});
    m.moveTo(state, "P", "b");
    // The state enters with x = y >= 2. Freeing x removes the relation but keeps y >= 2, which is
    // not above y's constant 7.
    EXPECT_EQ(extrapolated(filter, state), "y>=2") << "x is freed in b";

    std::ostringstream out;
    filter.print(out);
    EXPECT_EQ(out.str(), "a:\tx\ty\nb:\ty\n");
}

TEST(ActiveClockReduction, KeepsTheTauClockAndTheClocksOfPropertyDiagonals)
{
    CompiledModel m("clock x, y, t;\nprocess P() { state a; init a; }\nsystem P;");
    ExtrapolationInfo info;
    Constraint diagonal;
    diagonal.first = new Constant(int32_t(m.clock("x")));
    diagonal.second = new Constant(int32_t(m.clock("y")));
    diagonal.bound = new Constant(2);
    diagonal.firstClocks = {m.clock("x")};
    diagonal.secondClocks = {m.clock("y")};
    diagonal.low = diagonal.high = 2;
    base::Pointer<ClockExpr> property = new ClockExpr(diagonal);
    // The model compares no clock at all, so whatever is active comes from this diagonal x - y <=
    // 2. It has to be collected before setUp, whose prepare() is given info.
    property->accept(info);

    SymbolicState::setTauClock(int32_t(m.clock("t")));
    ActiveClockReductionFilter filter;
    setUp(filter, m, info);
    const size_t a = size_t(m.location("P", "a")->getId());
    EXPECT_TRUE(filter.isActive(a, m.clock("x")));
    EXPECT_TRUE(filter.isActive(a, m.clock("y")));
    // The #tau clock is not reported as active; it is spared only when clocks are freed, as the
    // unchanged zone below shows.
    EXPECT_FALSE(filter.isActive(a, m.clock("t")));
    EXPECT_EQ(extrapolated(filter, atLeast(m, {{"t", 3}})), "x>=3, y>=3, t>=3, x-y<=0, x-t<=0, y-x<=0, y-t<=0, t-x<=0, t-y<=0")
        << "nothing is freed";
    SymbolicState::setTauClock(-1);
    // The same filter frees t without another prepare(), so the #tau clock is looked up when a
    // state passes, not remembered from preparation.
    EXPECT_EQ(extrapolated(filter, atLeast(m, {{"t", 3}})), "x>=3, y>=3, x-y<=0, y-x<=0") << "t is freed without #tau";
}

namespace {

/// A search of the whole state space through transition, copy, successor,
/// delay and the given extrapolation; answers the locations reached, or
/// stops after a number of states.
class Explorer : public pipeline::Sink<Successor> {
public:
    // Only the transition stage and the extrapolation are configured; the other stages are merely
    // linked. The model and the extrapolation are borrowed and must outlive the explorer, and a
    // null extrapolation links the delay stage straight to this sink.
    Explorer(const CompiledModel& m, pipeline::Filter<Successor, Successor>* extrapolation) : model(m)
    {
        for (pipeline::Connectable* stage : std::initializer_list<pipeline::Connectable*>{&transitions, extrapolation})
            if (stage != nullptr) {
                stage->setProperty(&pipeline::key::SYSTEM, m.system.get());
                stage->setProperty(&pipeline::key::EXPRESSION_INFO, &info);
                stage->prepare();
            }
        transitions.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        if (extrapolation != nullptr) {
            delay.setSink(extrapolation);
            extrapolation->setSink(this);
        } else {
            delay.setSink(this);
        }
    }
    ~Explorer() override
    {
        // The two containers hold separate states: passed has clones and waiting has the ones not
        // yet expanded, which remain when run() stops at its limit.
        for (SymbolicState* s : passed)
            SymbolicState::release(s);
        for (SymbolicState* s : waiting)
            SymbolicState::release(s);
    }

    /// True when the search ended before the limit.
    bool run(size_t limit)
    {
        // The initial state enters at the delay stage, not at the transitions, so it is delayed,
        // extrapolated and stored like each later state. That also fills the queue, without which
        // the loop would end at once.
        Successor initial(model.initial(), nullptr);
        delay.tryPut(&initial);
        while (!waiting.empty()) {
            // The limit is tested before a state is taken out, so on an early stop the destructor
            // still finds it in waiting.
            if (passed.size() > limit)
                return false;
            SymbolicState* next = waiting.front();
            waiting.pop_front();
            // The popped state is handed over to the chain, and its successors come back through
            // tryPut() before this returns. Taking from the front makes the search breadth-first.
            transitions.tryPut(next);
        }
        return true;
    }

    bool tryPut(Successor* s) override
    {
        for (SymbolicState* p : passed) {
            // The results 1 and 3 are the two in which the stored state covers the new one. A
            // dropped state is released here, since no one else will do it.
            int32_t r = SymbolicState::relation(p, s->state);
            if (r == 1 || r == 3) {
                SymbolicState::release(s->state);
                return false;
            }
        }
        reached.insert(locations(s->state));
        // A clone is stored because the state itself later goes through the transitions and no
        // longer belongs to this class.
        passed.push_back(s->state->clone());
        waiting.push_back(s->state);
        return true;
    }

    const CompiledModel& model;
    // It stays empty, as these searches have no property. Being declared before the transition
    // stage, it is destroyed after it.
    ExtrapolationInfo info;
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    std::vector<SymbolicState*> passed;
    std::deque<SymbolicState*> waiting;
    std::set<std::string> reached;
};

}  // namespace

TEST(Extrapolation, EverySearchTerminatesAndReachesExactlyTheReachableLocations)
{
    // x is reset exactly at 1, y never: the zones y - x = k never repeat, so
    // without extrapolation the search never ends. b needs y >= 3 right after a
    // reset of x; c (y < x) and d (x >= 2 while y < 1) can never be entered.
    const std::string withDiagonal =
        "clock x, y;\n"
        "process P() { state a { x <= 1 }, b, c, d; init a;\n"
        "  trans a -> a { guard x == 1; assign x = 0; }, a -> b { guard y >= 3 && x <= 0; },\n"
        "        a -> c { guard y < x; }, a -> d { guard x >= 2 && y < 1; }; }\n"
        "system P;";
    // Location c is left out because its guard y < x is a diagonal, which the local filters refuse
    // in prepare().
    const std::string noDiagonal =
        "clock x, y;\n"
        "process P() { state a { x <= 1 }, b, d; init a;\n"
        "  trans a -> a { guard x == 1; assign x = 0; }, a -> b { guard y >= 3 && x <= 0; },\n"
        "        a -> d { guard x >= 2 && y < 1; }; }\n"
        "system P;";
    {
        CompiledModel m(withDiagonal);
        Explorer unbounded(m, nullptr);
        EXPECT_FALSE(unbounded.run(200)) << "the unextrapolated search does not end";
    }
    {
        CompiledModel m(withDiagonal);
        ExtrapolationFilter global;
        Explorer search(m, &global);
        // The limit only stops a search that would not end. The check is an ASSERT because the set
        // of locations is complete only after a finished search.
        ASSERT_TRUE(search.run(1000));
        EXPECT_EQ(search.reached, (std::set<std::string>{"P.a", "P.b"}));
    }
    for (int kind = 0; kind < 3; ++kind) {
        CompiledModel m(noDiagonal);
        ExtrapolationFilter global;
        LocalExtrapolationFilter local;
        LULocalExtrapolationFilter lu;
        pipeline::Filter<Successor, Successor>* filters[] = {&global, &local, &lu};
        Explorer search(m, filters[kind]);
        ASSERT_TRUE(search.run(1000)) << "filter " << kind;
        // After three loops x = 0 and y = 3, which opens b. The invariant x <= 1 keeps x >= 2 out
        // of reach, so d would appear only if an extrapolation gave up too much.
        EXPECT_EQ(search.reached, (std::set<std::string>{"P.a", "P.b"})) << "filter " << kind;
    }
}
