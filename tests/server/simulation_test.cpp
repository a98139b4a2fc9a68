// The state reader against the state writer, the source filter on a state of
// two zones, and the delay bounds the guard collector gathers.
#include "server/concrete_simulation.h"
#include "server/loading.h"
#include "server/server_state.h"
#include "server/symbolic_simulation.h"
#include "streams.h"

#include "model/edge.h"
#include "model/process.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using servertest::Streams;

std::string modelText(const char* name)
{
    std::ifstream file(std::string(VELTAR_SOURCE_ROOT) + "/tests/server/models/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Loads a model through the load command; the model stays loaded for the test.
class Loaded : public ::testing::Test {
protected:
    void load(const char* name)
    {
        Streams s(modelText(name) + ".\n");
        server::loadSystem(3);
        ASSERT_EQ(s.output().substr(0, 7), "ok\n.\n1\n") << s.output();
    }
    void TearDown() override { server::releaseModel(); }
    System& system() { return server::getSystem(); }
};

// The initial state of sim.xml after its delay: A, 0 <= x = y <= 5.
SymbolicState* delayedInitial(System& system)
{
    SymbolicState* state = system.getInitialState();
    state->delay();
    EXPECT_TRUE(system.checkInvariants(state));
    return state;
}

TEST_F(Loaded, WrittenStatesReadBackInBothZoneForms)
{
    load("sim.xml");
    StateHolder written(delayedInitial(system()));
    written->getZone().constrainOne(0, 1, dbm_raw_lt(-1));  // x > 1
    system().getVariable(system().getStateVariables()[0])->setValue(written.get(), 4);
    for (bool minimal : {false, true}) {
        Streams s(server::symbolicStateText(*written.get(), minimal) + "X");
        StateHolder read(server::readSymbolicState(system()));
        EXPECT_EQ(s.next(), 'X') << "the whole request is read";
        EXPECT_EQ(SymbolicState::relation(written.get(), read.get()), 3) << "minimal form: " << minimal;
        EXPECT_EQ(read->getTraceIndex(), -1);
    }
}

// Records the zones it is offered, with the source state of the moment.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    RecordingSink(server::SourceFilter& source, bool accept) : source(source), accept(accept) {}
    bool tryPut(Successor* successor) override
    {
        sourceZones.push_back(source.getSource()->getZone());
        zones.push_back(successor->state->getZone());
        SymbolicState::release(successor->state);
        return accept;
    }
    server::SourceFilter& source;
    bool accept;
    std::vector<dbm::fed_t> sourceZones;
    std::vector<dbm::fed_t> zones;
};

TEST_F(Loaded, SourceFilterOffersEachZoneOfTheGuardedState)
{
    load("sim.xml");
    Edge* edges[] = {system().getProcess(0)->getEdges()[0].get(), nullptr};  // A -> B, x >= 2
    for (bool accept : {true, false}) {
        SymbolicState* state = delayedInitial(system());
        dbm::fed_t low = state->getZone();
        low.constrainOne(1, 0, dbm_raw_le(3));
        dbm::fed_t high = state->getZone();
        high.constrainOne(0, 1, dbm_raw_le(-4));
        low.addFedReduced(high);
        state->setZone(low);  // x <= 3 or x >= 4
        ASSERT_EQ(state->getZone().size(), 2u);

        Streams s;
        server::SourceFilter source;
        RecordingSink sink(source, accept);
        source.setSink(&sink);
        Successor transition(state, edges);
        EXPECT_EQ(source.tryPut(&transition), accept);
        EXPECT_EQ(source.getSource(), nullptr);
        ASSERT_EQ(sink.zones.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(sink.zones[k].size(), 1u);
            EXPECT_EQ(sink.sourceZones[k].compareFed(sink.zones[k]), DBM_EQUAL) << "zone " << k;
        }
        EXPECT_NE(sink.zones[0].compareFed(sink.zones[1]), DBM_EQUAL);
        // A refused zone is printed as an entry "2" with its own source zone.
        std::string out = s.output();
        size_t entries = 0;
        for (size_t at = 0; (at = out.find("2\n0 \n.\n", at)) != std::string::npos; ++at) ++entries;
        EXPECT_EQ(entries, accept ? 0u : 2u) << out;
    }
}

TEST_F(Loaded, GuardCollectorGathersTheDelayWindow)
{
    load("concrete.xml");  // clock x is clock 1
    struct Case {
        const char* name;
        std::vector<constraint_t> constraints;
        bool holds;
        double lower;
        bool lowerStrict;
        double upper;
        bool upperStrict;
    } cases[] = {
        {"none", {}, true, 0, false, DBL_MAX, true},
        {"x <= 5", {{1, 0, dbm_raw_le(5)}}, true, 0, false, 3, false},
        {"x < 5", {{1, 0, dbm_raw_lt(5)}}, true, 0, false, 3, true},
        {"x >= 4", {{0, 1, dbm_raw_le(-4)}}, true, 2, false, DBL_MAX, true},
        {"x > 4, x <= 6", {{0, 1, dbm_raw_lt(-4)}, {1, 0, dbm_raw_le(6)}}, true, 2, true, 4, false},
        {"x <= 1 (already past)", {{1, 0, dbm_raw_le(1)}}, false, 0, false, DBL_MAX, true},
        {"x >= 4, x <= 3", {{0, 1, dbm_raw_le(-4)}, {1, 0, dbm_raw_le(3)}}, false, 2, false, 1, false},
        {"x >= 4, x <= 4", {{0, 1, dbm_raw_le(-4)}, {1, 0, dbm_raw_le(4)}}, true, 2, false, 2, false},
        {"x > 4, x <= 4", {{0, 1, dbm_raw_lt(-4)}, {1, 0, dbm_raw_le(4)}}, false, 2, true, 2, false},
    };
    for (const Case& c : cases) {
        ConcreteState state(&system());
        state.getClockValues()[1] = 2;
        server::GuardCollector collector(state);
        EXPECT_EQ(collector.tighten(c.constraints.data(), c.constraints.size()), c.holds) << c.name;
        EXPECT_EQ(collector.getLower(), c.lower) << c.name;
        EXPECT_EQ(collector.isLowerStrict(), c.lowerStrict) << c.name;
        EXPECT_EQ(collector.getUpper(), c.upper) << c.name;
        EXPECT_EQ(collector.isUpperStrict(), c.upperStrict) << c.name;
    }
}

// Every clock is written whole with its flag, however large its value: the
// text keeps one value and one flag per clock.
TEST_F(Loaded, ConcreteStatesWriteEveryClockWholeWithItsFlag)
{
    load("sim.xml");  // D has no invariant; clocks x and y
    for (double value : {0.0, 2.5, 536870911.0, 1e55, 1e300}) {
        ConcreteState state(&system());
        state.setLocation(0, system().getProcess(0)->getLocation(3));
        state.getClockValues()[1] = value;
        state.getClockValues()[2] = 1;
        std::istringstream text(server::concreteStateText(state));
        std::vector<std::string> items;
        for (std::string item; text >> item;) items.push_back(item);
        // processes, location, value count, n, the reference clock, x, y, the largest delay
        ASSERT_EQ(items.size(), 3u + 1u + 2u + 4u + 2u) << text.str();
        EXPECT_EQ(items[2], "4");
        EXPECT_EQ(std::stod(items[6]), std::stod(std::to_string(value))) << value;
        EXPECT_EQ(items[7], "1");
        EXPECT_EQ(items[8], "1.000000");
        EXPECT_EQ(items[9], "1");
        EXPECT_EQ(items[10], "inf");
    }
}

} // namespace
