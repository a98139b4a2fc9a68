// The distance heuristic: edge distances along processes, variable
// dependencies and synchronisations, unreachable edges, the "#dist"
// estimate of successors, deadlock targets, the environment settings and the
// DOT map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

#include "search/distance.h"
#include "search/search_model.h"

using namespace searchtest;

namespace {

// Models compiled from short texts are analysed for a target, and the distances left on their
// edges and locations are compared with worked-out numbers or with a second, plainly recursive
// relaxation. Successors are then put through the filter to see which #dist they carry on. The
// weights come from environment variables, so a test sets these before it builds a calculator or
// prepares a filter. INF stands for an edge or location from which the relaxation found no way to
// the target; real sums are capped at INF - 1 to stay apart from it.
constexpr int32_t INF = DistanceCalculator::INFINITE;

/// Sets an environment variable for the life of the object.
struct EnvScope {
    std::string name;
    // The destructor unsets the variable and does not bring back an earlier value, so two scopes
    // for the same name must not be nested.
    EnvScope(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~EnvScope() { unsetenv(name.c_str()); }
};

/// The location variable of process.location: a target predicate.
Expression* inLocation(const CompiledModel& m, const std::string& process, const std::string& location)
{
    // The result is a variable that the system's own list holds, so the model has to outlive its
    // use. A location without such a variable is reported as a non-fatal failure and yields null,
    // and the calling test runs on.
    const Location* l = m.location(process, location);
    for (const base::Pointer<Variable>& v : m.system->getVariables())
        if (auto* at = dynamic_cast<LocationVariable*>(v.get()); at != nullptr && at->getLocation() == l)
            return at;
    ADD_FAILURE() << "no location variable for " << process << "." << location;
    return nullptr;
}

/// An expression that mentions the deadlock predicate and reads nothing.
class DeadlockLike : public TrivialExpression {
public:
    // The predicate shows only through this visit: the read set is empty and the value is 0, so a
    // filter that looked at the reads alone would take this for an ordinary target that reads
    // nothing.
    void accept(ExpressionVisitor& visitor) override { visitor.visitDeadlockExpr(nullptr); }
    int32_t evaluate(PublicState*) override { return 0; }
};

/// A filter set up for a model and a target, as the model checker does it.
struct Guided {
    // The order of the members matters: dist is initialised from model, and the filter, which is
    // given a raw pointer to the model's system, is destroyed before the model.
    CompiledModel model;
    DistanceFilter filter;
    RecordingSink sink;
    Variable* dist;

    explicit Guided(const std::string& text) : model(text), dist(model.system->ensureDistVariable())
    {
        // All properties and the sink are in place before target() calls prepare(). TARGET_ORDER
        // is given a null value because setting it is enough: the filter counts as enabled here,
        // and does not in the test that leaves the property out.
        filter.setProperty(&pipeline::key::SYSTEM, model.system.get());
        filter.setProperty(&pipeline::key::TARGET_ORDER, nullptr);
        filter.setSink(&sink);
    }
    void target(Expression* e)
    {
        // May be called again with another target on the same filter; each call runs the analysis
        // anew.
        filter.setProperty(&pipeline::key::EXPRESSION, e);
        filter.prepare();
    }
    /// Puts a successor along one edge whose state carries #dist = before.
    bool put(Edge* edge, int32_t before)
    {
        // The state is the model's initial one whatever the edge, so the estimate that comes out
        // depends on the edge and on the #dist written here, not on where the edge really starts.
        SymbolicState* s = model.initial();
        dist->setValue(s, before);
        edges[0] = edge;
        Successor record(s, edges);
        return filter.tryPut(&record);
    }
    // A null-terminated edge list: put() fills the first entry only and the second stays null as
    // the end mark.
    Edge* edges[2] = {nullptr, nullptr};
};

/// An expression that reads the given cells and nothing else.
class Reading : public TrivialExpression {
public:
    // The read set is all the relaxation takes from a target, so naming a variable's cell here
    // makes every edge that writes the variable a starting point.
    explicit Reading(VariableSet cells) : TrivialExpression(std::move(cells), {}) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState*) override { return 0; }
};

/// The depth-first relaxation written out directly: each improvement of an
/// edge sets its source location's distance and tries, in order, the edges
/// entering that source, the other processes' writers of what it reads and
/// its other processes' partners (each in model order), finishing each
/// before the next.
class ReferenceRelaxation {
public:
    // Only canSynchronise() is asked of the calculator; costs, indexes and distances are kept
    // here, so the comparison does not lean on the results it checks.
    ReferenceRelaxation(System* system, const DistanceCalculator& calculator, bool clocks, int32_t edgeCost,
                        int32_t processCost, int32_t locationCost, int32_t edgeCountCost)
        : system(system), calculator(calculator), clocks(clocks), edgeCost(edgeCost), processCost(processCost),
          locationCost(locationCost), edgeCountCost(edgeCountCost)
    {
        // Edges are numbered 0, 1, 2, ... through all processes before the first index() call,
        // because the sets filled there compare edges by these numbers and at() throws for an edge
        // without one.
        for (const base::Pointer<Process>& p : system->getProcesses())
            for (const base::Pointer<Edge>& e : p->getEdgesConst())
                places.emplace(e.get(), places.size());
        for (const base::Pointer<Process>& p : system->getProcesses())
            for (const base::Pointer<Edge>& e : p->getEdgesConst()) {
                index(e->getGuard(), e.get());
                // With clocks left out, what a clock guard writes is not indexed; its reads are
                // still looked at in propagate(), where counts() drops the clock cells.
                if (clocks)
                    index(e->getClockGuard(), e.get());
                index(e->getSync(), e.get());
                index(e->getUpdate(), e.get());
            }
    }

    // Needs a fresh object for each target, since the distances of an earlier run would block
    // later improvements. A location in the target starts from the edges entering it, another
    // variable from the edges writing it, each at distance 1; a variable nobody writes starts
    // nothing.
    void run(Expression* target)
    {
        for (uint32_t cell : target->getReads()) {
            Variable* v = system->getVariable(cell);
            if (auto* at = dynamic_cast<LocationVariable*>(v)) {
                const Location* l = at->getLocation();
                for (const base::Pointer<Edge>& e : system->getProcess(size_t(l->getProcess()))->getIncoming(size_t(l->getNumber())))
                    propagate(e.get(), 1);
            } else if (writers.count(v) != 0) {
                for (Edge* e : writers.at(v))
                    propagate(e, 1);
            }
        }
    }
    // An edge missing from the map was never reached, which is the same as INF, so propagate()
    // accepts a first visit at any smaller distance.
    int32_t edge(Edge* e) const { return edges.count(e) != 0 ? edges.at(e) : INF; }
    int32_t location(const Location* l) const { return locations.count(l) != 0 ? locations.at(l) : INF; }

private:
    // Adds without signed overflow and caps the result. With an edge cost of 2147483000, 1 +
    // 2147483000 = 2147483001 still fits, but adding the cost again wraps to -1295, which is below
    // a and becomes INF - 1. A negative cost ends the same way: 1 + -1 = 0 is below 1. Distances
    // therefore never shrink along a path, and a reached edge never reads INF.
    static int32_t sum(int32_t a, int32_t b)
    {
        const int32_t s = int32_t(uint32_t(a) + uint32_t(b));
        return s < a || s == INF ? INF - 1 : s;
    }
    bool counts(uint32_t cell) const
    {
        // The bound is tested first because a read or write set may hold cells that belong to no
        // variable, and getVariable() must not be asked for those.
        return cell < system->getVariableCount() &&
               (clocks || dynamic_cast<ClockVariable*>(system->getVariable(cell)) == nullptr);
    }
    void index(const base::Pointer<Expression>& e, Edge* edge)
    {
        // The condition covers the writes alone. The channel values below belong to the edge and
        // are entered on each call, even for a missing expression; the sets absorb the repeats.
        if (e)
            for (uint32_t cell : e->getWrites())
                if (counts(cell))
                    writers.try_emplace(system->getVariable(cell), Edges(ByPlace{&places})).first->second.insert(edge);
        // Positive channel values are sends and negative ones receives, both filed under the
        // positive number. try_emplace passes the comparator along, as operator[] would create a
        // set whose comparator has a null places pointer.
        for (int32_t g : edge->getChannelValues())
            (g > 0 ? senders : receivers).try_emplace(g > 0 ? g : -g, Edges(ByPlace{&places})).first->second.insert(edge);
    }
    // Handles one improvement of e to d and everything that follows from it before returning, so
    // the recursion order is the order of improvements.
    void propagate(Edge* e, int32_t d)
    {
        // Only a strictly smaller distance goes on. This ends the recursion on cycles, also when
        // all costs are 0 and a cycle leads back with the same d.
        if (d >= edge(e) || !calculator.canSynchronise(e))
            return;
        edges[e] = d;
        // Overwrites without taking the minimum: a later improvement of another edge from the same
        // source may raise the location from 4 to 7.
        locations[e->getSource()] = d;
        Process* p = e->getProcess();
        for (const base::Pointer<Edge>& in : p->getIncoming(size_t(e->getSource()->getNumber())))
            propagate(in.get(), sum(d, edgeCost));
        // Leaving process p costs the process cost plus weights for p's own number of locations
        // and edges, not those of the process entered. With costs 2, 1 and 1 and a process of 2
        // locations and 1 edge, a distance of 1 becomes 1 + 2 + 2 + 1 = 6. Each addition is capped
        // separately.
        auto across = [&](int32_t from) {
            return sum(sum(sum(from, processCost), int32_t(uint32_t(locationCost) * uint32_t(p->getLocationCount()))),
                       int32_t(uint32_t(edgeCountCost) * uint32_t(p->getEdgesConst().size())));
        };
        const int32_t partner = across(d);
        // A dependency pays the crossing twice, a partner once: from d = 1 with process cost 1 and
        // no other weights, partner is 2 and dependency 3.
        const int32_t dependency = across(partner);
        // The invariant of the target location is included because it must hold on entry, so
        // another process may have to change what it reads first. The order of this list is part
        // of the order of improvements.
        for (const Expression* x : {e->getGuard().get(), e->getClockGuard().get(), e->getSync().get(),
                                    e->getUpdate().get(), e->getTarget()->getInvariant().get()})
            if (x != nullptr)
                for (uint32_t cell : x->getReads())
                    if (counts(cell) && writers.count(system->getVariable(cell)) != 0)
                        for (Edge* w : writers.at(system->getVariable(cell)))
                            if (w->getProcess() != p)
                                propagate(w, dependency);
        for (int32_t g : e->getChannelValues()) {
            // A receiver needs a sender and a sender a receiver, except that a broadcast send goes
            // ahead without receivers and so leads to none. A channel nobody uses the other way
            // has no entry, and is skipped before at() would throw.
            std::map<int32_t, Edges>* partners = g < 0 ? &senders : &receivers;
            if (g == 0 || (g > 0 && ChannelInfo::get(g).broadcast) || partners->count(g < 0 ? -g : g) == 0)
                continue;
            for (Edge* other : partners->at(g < 0 ? -g : g))
                if (other->getProcess() != p)
                    propagate(other, partner);
        }
    }

    System* system;
    const DistanceCalculator& calculator;
    bool clocks;
    int32_t edgeCost, processCost, locationCost, edgeCountCost;
    /// Edges by their place in the model: process by process, in edge order.
    struct ByPlace {
        // Sets ordered by pointer would visit edges in an order that changes with the allocation,
        // and the location distances depend on that order.
        const std::map<const Edge*, size_t>* places;
        bool operator()(const Edge* a, const Edge* b) const { return places->at(a) < places->at(b); }
    };
    using Edges = std::set<Edge*, ByPlace>;

    std::map<const Edge*, size_t> places;
    std::map<Variable*, Edges> writers;
    std::map<int32_t, Edges> senders, receivers;
    std::map<Edge*, int32_t> edges;
    std::map<const Location*, int32_t> locations;
};

/// A random network of up to four processes over shared and local
/// variables, a clock, two channels and a broadcast channel.
std::string randomNetwork(std::mt19937& random)
{
    // Gives 0 to n - 1 straight from the generator, whose sequence the standard fixes, so a seed
    // stands for the same networks on every run.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    std::ostringstream text;
    text << "int[0,3] v0, v1, v2;\nclock x;\nchan c0, c1;\nbroadcast chan b;\n";
    const int processes = 1 + pick(4);
    for (int p = 0; p < processes; ++p) {
        // Two to five locations. In the loop below about one in four gets the invariant x <= 3,
        // but never l0, which is declared before it.
        const int locations = 2 + pick(4);
        text << "process P" << p << "() {\n  int[0,3] w;\n  state l0";
        for (int l = 1; l < locations; ++l)
            text << ", l" << l << (pick(4) == 0 ? " { x <= 3 }" : "");
        text << ";\n  init l0;\n  trans ";
        const int edges = 1 + pick(7);
        for (int e = 0; e < edges; ++e) {
            const char* variables[] = {"v0", "v1", "v2", "w"};
            // Both ends are drawn independently, so self-loops, parallel edges and locations that
            // nothing enters all occur.
            text << (e > 0 ? ",\n        " : "") << "l" << pick(locations) << " -> l" << pick(locations) << " {";
            const char* syncs[] = {" sync c0!;", " sync c0?;", " sync c1!;", " sync c1?;", " sync b!;", " sync b?;"};
            // About one edge in three synchronises; -1 stands for none, and 5 is the index of the
            // broadcast receive b?.
            const int sync = pick(3) == 0 ? pick(6) : -1;
            switch (pick(4)) {
            case 0: text << " guard " << variables[pick(4)] << " == 1;"; break;
            case 1: text << (sync == 5 ? "" : " guard x > 1;"); break;  // no clock guard on a broadcast receiver
            default: break;
            }
            if (sync >= 0)
                text << syncs[sync];
            // The values assigned are 1 or a remainder of 0 to 2, all within int[0,3].
            switch (pick(5)) {
            case 0: text << " assign " << variables[pick(4)] << " = 1;"; break;
            case 1: text << " assign " << variables[pick(4)] << " = " << variables[pick(4)] << " % 3;"; break;
            case 2: text << " assign x = 0;"; break;
            default: break;
            }
            text << " }";
        }
        text << ";\n}\n";
    }
    text << "system P0";
    for (int p = 1; p < processes; ++p)
        text << ", P" << p;
    text << ";";
    return text.str();
}

/// Copies taking turns along chains: most edges are improved many times over
/// by a depth-first relaxation.
std::string turnChains(int copies, int length)
{
    // Every edge reads and writes turn, so each one depends on all edges of the other copies. For
    // turnChains(3, 6) that is 5 edges in each of 3 copies, with 10 foreign writers per edge.
    std::ostringstream text;
    text << "const int N = " << copies << ";\ntypedef int[0,N-1] id_t;\nint[0,N-1] turn;\n"
         << "process P(const id_t i) {\n  state l0";
    for (int l = 1; l < length; ++l)
        text << ", l" << l;
    text << ";\n  init l0;\n  trans ";
    for (int l = 1; l < length; ++l)
        text << (l > 1 ? ", " : "") << "l" << l - 1 << " -> l" << l << " { guard turn == i; assign turn = (turn + 1) % N; }";
    text << ";\n}\nsystem P;";
    return text.str();
}

// No guards, updates or channels, so the edge cost alone sets the distances.
const char* CHAIN = "process P() { state start, a, b, goal; init start;\n"
                    "  trans start -> a {}, a -> b {}, b -> goal {}; }\n"
                    "system P;";

}  // namespace

TEST(DistanceCalculator, DistancesGrowByTheEdgeCostAlongAProcess)
{
    Guided g(CHAIN);
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_TRUE(g.filter.isActive());
    // The edge into the goal gets 1 and each edge before it the default edge cost of 3 more: 1, 4,
    // 7. A location takes the distance of the edge leaving it.
    EXPECT_EQ(1, g.model.edge("P", "b", "goal")->getDistance());
    EXPECT_EQ(4, g.model.edge("P", "a", "b")->getDistance());
    EXPECT_EQ(7, g.model.edge("P", "start", "a")->getDistance());
    EXPECT_EQ(1, g.model.location("P", "b")->getDistance());
    EXPECT_EQ(4, g.model.location("P", "a")->getDistance());
    EXPECT_EQ(INF, g.model.location("P", "goal")->getDistance()) << "no edge leaves the goal";
}

TEST(DistanceFilter, TheEstimateBuildsOnThePredecessors)
{
    Guided g(CHAIN);
    g.target(inLocation(g.model, "P", "goal"));
    Edge* toA = g.model.edge("P", "start", "a");  // enters a, of distance 4
    struct Case {
        int32_t before, after;
    };
    // The predecessor's #dist counts only in part: 6 more before the step gives 2 more after it, 8
    // and then 10.
    for (Case c : {Case{0, 8}, Case{6, 10}}) {
        ASSERT_TRUE(g.put(toA, c.before));
        EXPECT_EQ(c.after, g.dist->getValue(g.sink.states.back())) << "#dist before " << c.before;
    }
    {
        EnvScope noExtra("VELTAR_DIST_XCOST", "0");
        // The settings are read again by prepare(), so it has to run while the scope is alive;
        // without this call the filter would keep its earlier costs.
        g.filter.prepare();
        ASSERT_TRUE(g.put(toA, 6));
        EXPECT_EQ(4, g.dist->getValue(g.sink.states.back())) << "with both costs 0 the target distance itself";
    }
    {
        EnvScope cost("VELTAR_DIST_COST", "2");
        g.filter.prepare();
        ASSERT_TRUE(g.put(toA, 6));
        EXPECT_EQ(12, g.dist->getValue(g.sink.states.back()));
    }
    // Both scopes have ended, and this call returns the filter to its default costs before the
    // infinite case.
    g.filter.prepare();
    ASSERT_TRUE(g.put(toA, INF)) << "the estimate orders the search and never prunes it";
    EXPECT_EQ(INF, g.dist->getValue(g.sink.states.back()));
    const size_t before = g.sink.states.size();
    // A null edge list makes the active filter refuse the record, and the count below shows that
    // nothing reached the sink.
    Successor end(g.model.initial(), nullptr);
    EXPECT_FALSE(g.filter.tryPut(&end)) << "a record without edges is no successor";
    EXPECT_EQ(before, g.sink.states.size());
}

// A location keeps the distance of the last edge improved from it, so the
// order of the depth-first relaxation decides it: the edges entering b are
// relaxed in declaration order, each with everything behind it before the
// next one.
TEST(DistanceCalculator, LocationsKeepTheLastImprovementOfADepthFirstRelaxation)
{
    struct Case {
        const char* edges;
        int32_t s;  // distance of location s
    };
    const Case cases[] = {
        // a -> b first: s -> a gets 1 + 3 + 3 = 7 and sets s to 7, then s -> b sets it to 4.
        {"a -> b {}, s -> b {}, s -> a {}, b -> goal {}", 4},
        // s -> b first sets s to 4; then a -> b leads on to s -> a, which sets s to 7.
        {"s -> b {}, a -> b {}, s -> a {}, b -> goal {}", 7},
    };
    for (const Case& c : cases) {
        Guided g(std::string("process P() { state s, a, b, goal; init s; trans ") + c.edges + "; }\nsystem P;");
        g.target(inLocation(g.model, "P", "goal"));
        // The edge distances are least sums and come out alike in both declaration orders; only
        // the location s, which has two outgoing edges, tells the orders apart.
        EXPECT_EQ(1, g.model.edge("P", "b", "goal")->getDistance()) << c.edges;
        EXPECT_EQ(4, g.model.edge("P", "a", "b")->getDistance()) << c.edges;
        EXPECT_EQ(4, g.model.edge("P", "s", "b")->getDistance()) << c.edges;
        EXPECT_EQ(7, g.model.edge("P", "s", "a")->getDistance()) << c.edges;
        EXPECT_EQ(1, g.model.location("P", "b")->getDistance()) << c.edges;
        EXPECT_EQ(4, g.model.location("P", "a")->getDistance()) << c.edges;
        EXPECT_EQ(c.s, g.model.location("P", "s")->getDistance()) << c.edges;
    }
}

// Two processes: a dependency (Q writes v, which P's guard reads) is
// followed only after the edges that lead into P's source within P.
TEST(DistanceCalculator, RelaxationFollowsTheProcessBeforeItsDependencies)
{
    Guided g("int v;\n"
             "process P() { state a, goal; init a; trans a -> goal { guard v == 1; }; }\n"
             "process Q() { state q0, q1, q2; init q0; trans q0 -> q1 { assign v = 1; }, q1 -> q2 {}, q2 -> q0 {}; }\n"
             "system P, Q;");
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_EQ(1, g.model.edge("P", "a", "goal")->getDistance());
    // 1, then + 1 (process) + 1 (dependency).
    EXPECT_EQ(3, g.model.edge("Q", "q0", "q1")->getDistance());
    // The edge q0 -> q1 starts at 3 and the walk goes backwards round the cycle: q2 -> q0 gets 6,
    // q1 -> q2 gets 9, and q0 -> q1 would get 12, which is no improvement, so it stops.
    EXPECT_EQ(6, g.model.edge("Q", "q2", "q0")->getDistance());
    EXPECT_EQ(9, g.model.edge("Q", "q1", "q2")->getDistance());
    EXPECT_EQ(3, g.model.location("Q", "q0")->getDistance());
    EXPECT_EQ(9, g.model.location("Q", "q1")->getDistance());
    EXPECT_EQ(6, g.model.location("Q", "q2")->getDistance());
}

TEST(DistanceCalculator, DependenciesCostTheProcessStepTwiceAndPartnersOnce)
{
    // Q is tied to P only through v and R only through c, so each of the two costs shows on an
    // edge of its own.
    Guided g("int v;\nchan c;\n"
             "process P() { state a, goal; init a; trans a -> goal { guard v == 1; sync c?; }; }\n"
             "process Q() { state s, t; init s; trans s -> t { assign v = 1; }; }\n"
             "process R() { state r0, r1; init r0; trans r0 -> r1 { sync c!; }; }\n"
             "system P, Q, R;");
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_EQ(1, g.model.edge("P", "a", "goal")->getDistance());
    EXPECT_EQ(3, g.model.edge("Q", "s", "t")->getDistance()) << "1 + 1 (process) + 1 (dependency)";
    EXPECT_EQ(2, g.model.edge("R", "r0", "r1")->getDistance()) << "1 + 1 (partner)";
}

TEST(DistanceCalculator, UnreachableEdgesStayInfinite)
{
    // Nothing enters island or x. The sender in Q can therefore never fire, which in turn leaves
    // the receive a -> goal without a partner although a itself is the initial location.
    Guided g("chan c;\n"
             "process P() { state a, goal, island; init a; trans island -> goal {}, a -> goal { sync c?; }; }\n"
             "process Q() { state s, x; init s; trans x -> s { sync c!; }; }\n"
             "system P, Q;");
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_FALSE(g.model.location("P", "island")->isReachable());
    EXPECT_EQ(INF, g.model.edge("P", "island", "goal")->getDistance());
    EXPECT_EQ(INF, g.model.edge("P", "a", "goal")->getDistance()) << "its only partner is unreachable";
    EXPECT_TRUE(g.filter.isActive());
    ASSERT_TRUE(g.put(g.model.edge("P", "a", "goal"), 0)) << "a successor the analysis deems hopeless is kept";
    EXPECT_EQ(INF, g.dist->getValue(g.sink.states.back())) << "and explored last";
}

TEST(DistanceFilter, DeadlockTargetsLeaveTheFilterOff)
{
    Guided g(CHAIN);
    base::Pointer<Expression> deadlock(new DeadlockLike);
    g.target(deadlock.get());
    EXPECT_FALSE(g.filter.isActive());
    EXPECT_TRUE(g.put(g.model.edge("P", "start", "a"), 5));
    // The state still reaches the sink: a filter that is off passes successors on and leaves the 5
    // as it was.
    EXPECT_EQ(5, g.dist->getValue(g.sink.states.back())) << "#dist is not written";
    // A target reading nothing, without deadlock: active, every estimate infinite.
    base::Pointer<Expression> nothing(new Constant(1));
    // No cell is read, so the relaxation has no edge to start from and every distance stays INF,
    // while the filter itself is on.
    g.target(nothing.get());
    EXPECT_TRUE(g.filter.isActive());
    ASSERT_TRUE(g.put(g.model.edge("P", "start", "a"), 0));
    EXPECT_EQ(INF, g.dist->getValue(g.sink.states.back()));
}

TEST(DistanceFilter, WithoutTargetOrderItIsNotEnabled)
{
    // Built by hand because Guided sets TARGET_ORDER, the one property this test must leave out.
    CompiledModel m(CHAIN);
    DistanceFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    filter.setProperty(&pipeline::key::SYSTEM, m.system.get());
    filter.setProperty(&pipeline::key::EXPRESSION, inLocation(m, "P", "goal"));
    filter.prepare();
    EXPECT_FALSE(filter.isEnabled());
    EXPECT_FALSE(filter.isActive()) << "a search in another order does not analyse its target";
    // The same kind of record without edges that an active filter refuses.
    Successor record(m.initial(), nullptr);
    EXPECT_TRUE(filter.tryPut(&record)) << "no #dist was looked up: states pass";
}

TEST(DistanceSettings, ReadAsDecimalNumbers)
{
    // The second argument is used only when the variable is unset; a set but unreadable value such
    // as "seven" gives 0, not 3.
    EXPECT_EQ(3, readDistanceSetting("VELTAR_DIST_TEST_UNSET", 3));
    {
        EnvScope e("VELTAR_DIST_TEST", "-12");
        EXPECT_EQ(-12, readDistanceSetting("VELTAR_DIST_TEST", 3));
    }
    {
        EnvScope e("VELTAR_DIST_TEST", "seven");
        EXPECT_EQ(0, readDistanceSetting("VELTAR_DIST_TEST", 3));
    }
    {
        // Only the edge cost is set, so the other getters show the defaults: process cost 1 and no
        // clock analysis.
        EnvScope e("VELTAR_DIST_EDGE", "5");
        CompiledModel m(CHAIN);
        DistanceCalculator calculator(m.system.get());
        EXPECT_EQ(5, calculator.getEdgeCost());
        EXPECT_EQ(1, calculator.getProcessCost());
        EXPECT_FALSE(calculator.getAnalyseClocks());
    }
}

TEST(DistanceSettingsDeathTest, ANumberBeyondThirtyTwoBitsEndsTheProcess)
{
    // In this style the child process runs the test binary afresh up to the statement. The setenv
    // inside the statement changes the child's environment alone, so no EnvScope is needed to undo
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VELTAR_DIST_EDGE", "4294967296", 1);
            CompiledModel m(CHAIN);
            DistanceCalculator calculator(m.system.get());
        },
        ::testing::ExitedWithCode(1), "Error reading \"VELTAR_DIST_EDGE\" variable");
}

TEST(DistanceFilter, TheMapIsWrittenToAPlainFileOnly)
{
    char path[] = "/tmp/veltar-dist-map-XXXXXX";
    // Creates the file, so the path already names an empty plain file when the map is written; the
    // descriptor itself is not needed.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        EnvScope map("VELTAR_DIST_MAP", path);
        // Q is linked to P through both v and c, while Idle shares nothing with them and must turn
        // up in the list of irrelevant processes.
        Guided g("int v;\nchan c;\n"
                 "process P() { state a, goal; init a; trans a -> goal { guard v == 1; sync c?; }; }\n"
                 "process Q() { state s, t; init s; trans s -> t { sync c!; assign v = 1; }; }\n"
                 "process Idle() { state i; init i; }\n"
                 "system P, Q, Idle;");
        g.target(inLocation(g.model, "P", "goal"));
    }
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    // Removed before the first check on the contents, so a failing expectation leaves no file
    // behind.
    unlink(path);
    const std::string map = text.str();
    // Searching backwards from position 0 can match only at 0, so this tests that the map begins
    // with the text, which holds the default settings.
    EXPECT_EQ(0u, map.rfind("digraph distances {\n  params[shape=box,label=\"Edge distance       = 3\\nProcess "
                            "distance   = 1\\nProcess L distance = 0\\nProcess E distance = 0\\nAnalysing clocks   : "
                            "0\\nIrrelevant processes:\\nIdle.\"];\n",
                            0))
        << map;
    // P has 2 locations and 1 edge, hence L=2 and E=1.
    EXPECT_NE(std::string::npos, map.find("    proc0[label=\"P\\n(L=2,E=1)\\n[1:1]\"];\n")) << map;
    EXPECT_NE(std::string::npos, map.find("[label=\"v\"];\n")) << map;
    EXPECT_NE(std::string::npos, map.find("[label=\"c\"];\n")) << map;
    // Processes are numbered as in the system line, P as 0 and Q as 1; the arrows run from the
    // sender to the channel and on to the receiver.
    EXPECT_NE(std::string::npos, map.find("    proc1 -> chan1;\n")) << map;
    EXPECT_NE(std::string::npos, map.find("    chan1 -> proc0;\n")) << map;
    // The last closing brace and its line end are the final two characters, so the graph is closed
    // and nothing follows it.
    EXPECT_EQ(map.size() - 2, map.rfind("}\n"));

    // A directory is no plain file: no picture, no error.
    EnvScope directory("VELTAR_DIST_MAP", "/tmp");
    Guided g(CHAIN);
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_TRUE(g.filter.isActive());
}

// The distances equal those of the depth-first relaxation itself, on random
// networks and on chains whose edges it improves many times, under several
// weights: edge distances always, location distances wherever no sum
// saturates (with a saturated sum the order of improvements is no longer
// that of the least distances).
TEST(DistanceCalculator, DistancesAreThoseOfTheDepthFirstRelaxation)
{
    struct Weights {
        // Kept as text because the calculator reads them from the environment; the reference gets
        // the same numbers through atoi.
        const char *edge, *process, *locations, *edges;
        bool clocks, saturates;
    };
    const Weights settings[] = {
        {"3", "1", "0", "0", false, false}, {"0", "0", "0", "0", false, false}, {"1", "2", "1", "1", true, false},
        {"2", "0", "3", "0", true, false},  {"2147483000", "1", "0", "0", false, true},
        {"3", "-1", "0", "0", false, true},
    };
    std::mt19937 random(46);
    std::vector<std::string> models = {turnChains(3, 6), turnChains(4, 5), turnChains(2, 9)};
    for (int k = 0; k < 150; ++k)
        models.push_back(randomNetwork(random));
    for (const std::string& text : models) {
        CompiledModel m(text);
        // Targets: each location of the first and last process, and each shared variable.
        std::vector<base::Pointer<Expression>> targets;
        // In a network of one process both pointers are the same and its locations are tried
        // twice, which costs time but changes nothing.
        for (Process* p : {m.system->getProcess(0), m.system->getProcess(m.system->getProcessCount() - 1)})
            for (Location* l : p->getLocations())
                targets.push_back(inLocation(m, p->getName(), l->getName()));
        // The random networks declare v0 to v2 and the chains turn, so names a model lacks are
        // skipped.
        for (const char* name : {"v0", "v1", "v2", "turn"})
            if (Variable* v = m.system->findVariable(name))
                targets.push_back(new Reading({v->getIndex()}));
        for (const Weights& w : settings) {
            // These must be set before the calculator below is built, since its constructor reads
            // them, and they are unset again at the end of each round.
            EnvScope edge("VELTAR_DIST_EDGE", w.edge), process("VELTAR_DIST_PROC", w.process),
                locations("VELTAR_DIST_PROCL", w.locations), edges("VELTAR_DIST_PROCE", w.edges);
            // Made on the heap only when wanted, so that otherwise the variable stays unset
            // instead of holding some other value.
            std::unique_ptr<EnvScope> clocks(w.clocks ? new EnvScope("VELTAR_DIST_CLOCKS", "1") : nullptr);
            // One calculator serves all targets of a setting while the reference is new for each,
            // so distances left over from an earlier target would show up as a mismatch.
            DistanceCalculator calculator(m.system.get());
            for (const base::Pointer<Expression>& target : targets) {
                ReferenceRelaxation reference(m.system.get(), calculator, w.clocks, std::atoi(w.edge),
                                              std::atoi(w.process), std::atoi(w.locations), std::atoi(w.edges));
                reference.run(target.get());
                calculator.computeDistances(target.get());
                for (const base::Pointer<Process>& p : m.system->getProcesses()) {
                    // Compared under every setting, the saturating ones included: which sums are
                    // capped may affect the order of improvements, but not the least distance of
                    // an edge.
                    for (const base::Pointer<Edge>& e : p->getEdgesConst())
                        ASSERT_EQ(reference.edge(e.get()), e->getDistance())
                            << describe(std::vector<Edge*>{e.get(), nullptr}.data()) << " with edge cost " << w.edge
                            << ", process cost " << w.process << " in\n" << text;
                    if (!w.saturates)
                        for (Location* l : p->getLocations())
                            ASSERT_EQ(reference.location(l), l->getDistance())
                                << p->getName() << "." << l->getName() << " with edge cost " << w.edge
                                << ", process cost " << w.process << " in\n" << text;
                }
            }
        }
    }
}
