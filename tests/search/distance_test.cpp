// The distance heuristic: edge distances along processes, variable
// dependencies and synchronisations, unreachable edges, the "#dist"
// estimate of successors, deadlock targets, the environment settings and the
// DOT map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "search/distance.h"
#include "search/search_model.h"

using namespace searchtest;

namespace {

constexpr int32_t INF = DistanceCalculator::INFINITE;

/// Sets an environment variable for the life of the object.
struct EnvScope {
    std::string name;
    EnvScope(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~EnvScope() { unsetenv(name.c_str()); }
};

/// The location variable of process.location: a target predicate.
Expression* inLocation(const CompiledModel& m, const std::string& process, const std::string& location)
{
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
    void accept(ExpressionVisitor& visitor) override { visitor.visitDeadlockExpr(nullptr); }
    int32_t evaluate(PublicState*) override { return 0; }
};

/// A filter set up for a model and a target, as the model checker does it.
struct Guided {
    CompiledModel model;
    DistanceFilter filter;
    RecordingSink sink;
    Variable* dist;

    explicit Guided(const std::string& text) : model(text), dist(model.system->ensureDistVariable())
    {
        filter.setProperty(&pipeline::key::SYSTEM, model.system.get());
        filter.setProperty(&pipeline::key::TARGET_ORDER, nullptr);
        filter.setSink(&sink);
    }
    void target(Expression* e)
    {
        filter.setProperty(&pipeline::key::EXPRESSION, e);
        filter.prepare();
    }
    /// Puts a successor along one edge whose state carries #dist = before.
    bool put(Edge* edge, int32_t before)
    {
        SymbolicState* s = model.initial();
        dist->setValue(s, before);
        edges[0] = edge;
        Successor record(s, edges);
        return filter.tryPut(&record);
    }
    Edge* edges[2] = {nullptr, nullptr};
};

const char* CHAIN = "process P() { state start, a, b, goal; init start;\n"
                    "  trans start -> a {}, a -> b {}, b -> goal {}; }\n"
                    "system P;";

}  // namespace

TEST(DistanceCalculator, DistancesGrowByTheEdgeCostAlongAProcess)
{
    Guided g(CHAIN);
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_TRUE(g.filter.isActive());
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
    for (Case c : {Case{0, 8}, Case{6, 10}}) {
        ASSERT_TRUE(g.put(toA, c.before));
        EXPECT_EQ(c.after, g.dist->getValue(g.sink.states.back())) << "#dist before " << c.before;
    }
    {
        EnvScope noExtra("VELTAR_DIST_XCOST", "0");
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
    g.filter.prepare();
    ASSERT_TRUE(g.put(toA, INF)) << "the estimate orders the search and never prunes it";
    EXPECT_EQ(INF, g.dist->getValue(g.sink.states.back()));
    const size_t before = g.sink.states.size();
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
    EXPECT_EQ(6, g.model.edge("Q", "q2", "q0")->getDistance());
    EXPECT_EQ(9, g.model.edge("Q", "q1", "q2")->getDistance());
    EXPECT_EQ(3, g.model.location("Q", "q0")->getDistance());
    EXPECT_EQ(9, g.model.location("Q", "q1")->getDistance());
    EXPECT_EQ(6, g.model.location("Q", "q2")->getDistance());
}

TEST(DistanceCalculator, DependenciesCostTheProcessStepTwiceAndPartnersOnce)
{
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
    EXPECT_EQ(5, g.dist->getValue(g.sink.states.back())) << "#dist is not written";
    // A target reading nothing, without deadlock: active, every estimate infinite.
    base::Pointer<Expression> nothing(new Constant(1));
    g.target(nothing.get());
    EXPECT_TRUE(g.filter.isActive());
    ASSERT_TRUE(g.put(g.model.edge("P", "start", "a"), 0));
    EXPECT_EQ(INF, g.dist->getValue(g.sink.states.back()));
}

TEST(DistanceFilter, WithoutTargetOrderItIsNotEnabled)
{
    CompiledModel m(CHAIN);
    DistanceFilter filter;
    RecordingSink sink;
    filter.setSink(&sink);
    filter.setProperty(&pipeline::key::SYSTEM, m.system.get());
    filter.setProperty(&pipeline::key::EXPRESSION, inLocation(m, "P", "goal"));
    filter.prepare();
    EXPECT_FALSE(filter.isEnabled());
    EXPECT_FALSE(filter.isActive()) << "a search in another order does not analyse its target";
    Successor record(m.initial(), nullptr);
    EXPECT_TRUE(filter.tryPut(&record)) << "no #dist was looked up: states pass";
}

TEST(DistanceSettings, ReadAsDecimalNumbers)
{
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
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        EnvScope map("VELTAR_DIST_MAP", path);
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
    unlink(path);
    const std::string map = text.str();
    EXPECT_EQ(0u, map.rfind("digraph distances {\n  params[shape=box,label=\"Edge distance       = 3\\nProcess "
                            "distance   = 1\\nProcess L distance = 0\\nProcess E distance = 0\\nAnalysing clocks   : "
                            "0\\nIrrelevant processes:\\nIdle.\"];\n",
                            0))
        << map;
    EXPECT_NE(std::string::npos, map.find("    proc0[label=\"P\\n(L=2,E=1)\\n[1:1]\"];\n")) << map;
    EXPECT_NE(std::string::npos, map.find("[label=\"v\"];\n")) << map;
    EXPECT_NE(std::string::npos, map.find("[label=\"c\"];\n")) << map;
    EXPECT_NE(std::string::npos, map.find("    proc1 -> chan1;\n")) << map;
    EXPECT_NE(std::string::npos, map.find("    chan1 -> proc0;\n")) << map;
    EXPECT_EQ(map.size() - 2, map.rfind("}\n"));

    // A directory is no plain file: no picture, no error.
    EnvScope directory("VELTAR_DIST_MAP", "/tmp");
    Guided g(CHAIN);
    g.target(inLocation(g.model, "P", "goal"));
    EXPECT_TRUE(g.filter.isActive());
}
