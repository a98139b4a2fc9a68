/*
 * Feeds single option lines to applyOptionLine and reads the result back from the global server
 * state. A line can end in three ways: it sets a value, it is silently ignored, or it throws a
 * ProtocolError with a fixed message. Which one applies differs from key to key, so each outcome
 * has its own test. The fixture restores the start values before each of its tests, since they all
 * share that one state.
 */
#include "server/options.h"
#include "server/protocol.h"
#include "server/server_state.h"

#include <gtest/gtest.h>

#include "support/option_modes.h"

namespace {

using namespace optionmodes;
using server::applyOptionLine;
using server::state;

class Options : public ::testing::Test {
protected:
    // state() outlives a test, so without this reset the options set by one test would be the
    // start values of the next.
    void SetUp() override { state() = server::ServerState{}; }
};

TEST_F(Options, StartValues)
{
    const base::OptionsRecord& o = state().serverOptions;
    EXPECT_EQ(o.representation, Representation::COMPACT_ZONES);
    EXPECT_EQ(o.searchOrder, SearchOrder::BREADTH_FIRST);
    EXPECT_EQ(o.traceKind, TraceKind::NONE);
    EXPECT_EQ(o.optimality, Optimality::NONE);
    EXPECT_EQ(o.reduction, Reduction::CONSERVATIVE);
    EXPECT_EQ(o.hashsize, 27);
    EXPECT_FALSE(o.reuse);
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.extrapolation, Extrapolation::AUTOMATIC);
    EXPECT_EQ(state().zoneFormat, 1);
}

// Numbers without an order of their own, such as 4 and -3, fall back to breadth first instead of
// being refused. Spaces before the number and text after it don't matter.
TEST_F(Options, OrderMapsItsChoices)
{
    struct Case {
        const char* line;
        SearchOrder order;
    } cases[] = {{"order 1", SearchOrder::DEPTH_FIRST},
                 {"order 2", SearchOrder::RANDOM_DEPTH_FIRST},
                 {"order 6", SearchOrder::BY_DISTANCE},
                 {"order 4", SearchOrder::BREADTH_FIRST},
                 {"order -3", SearchOrder::BREADTH_FIRST},
                 {"order   2 trailing text", SearchOrder::RANDOM_DEPTH_FIRST}};
    for (const Case& c : cases) {
        // Breadth first is also the start value, so without this a line that did nothing would
        // pass.
        state().serverOptions.searchOrder = SearchOrder::BY_CRITERION;  // no option line sets it
        applyOptionLine(c.line);
        EXPECT_EQ(state().serverOptions.searchOrder, c.order) << c.line;
    }
}

TEST_F(Options, TraceSetsKindAndOptimality)
{
    struct Case {
        const char* line;
        TraceKind kind;
        Optimality optimality;
    } cases[] = {{"trace 0", TraceKind::NONE, Optimality::NONE},
                 {"trace 1", TraceKind::SOME, Optimality::NONE},
                 {"trace 2", TraceKind::OPTIMAL, Optimality::SHORTEST},
                 {"trace 3", TraceKind::OPTIMAL, Optimality::FASTEST}};
    // The state isn't reset between cases, so each line must overwrite both fields: "trace 3" has
    // to replace the SHORTEST left by "trace 2".
    for (const Case& c : cases) {
        applyOptionLine(c.line);
        EXPECT_EQ(state().serverOptions.traceKind, c.kind) << c.line;
        EXPECT_EQ(state().serverOptions.optimality, c.optimality) << c.line;
    }
}

TEST_F(Options, SilentlyIgnoredValues)
{
    // Sizes 40 and 4 lie outside the accepted range and are dropped without an error, unlike a bad
    // reduction or trace value.
    applyOptionLine("hashsize 40");
    applyOptionLine("hashsize 4");
    applyOptionLine("extrapolation 9");
    applyOptionLine("extrapolation -1");
    applyOptionLine("noSuchKey 3");
    // A line with an empty key counts as an unknown key.
    applyOptionLine(" 3");
    applyOptionLine("");
    EXPECT_EQ(state().serverOptions.hashsize, 27);
    EXPECT_EQ(state().serverOptions.extrapolation, Extrapolation::AUTOMATIC);
    // The same keys with accepted values take effect, so the lines above were dropped for their
    // values, not their keys.
    applyOptionLine("hashsize 32");
    applyOptionLine("extrapolation 4");
    EXPECT_EQ(state().serverOptions.hashsize, 32);
    EXPECT_EQ(state().serverOptions.extrapolation, Extrapolation::LOWER_UPPER);
}

TEST_F(Options, AcceptedValues)
{
    applyOptionLine("representation 7");
    applyOptionLine("reduction 2");
    applyOptionLine("zoneFormat 0");
    // Any number is taken: one no store is built for is refused by the model checker.
    EXPECT_EQ(state().serverOptions.representation, static_cast<Representation>(7));
    EXPECT_EQ(state().serverOptions.reduction, Reduction::AGGRESSIVE);
    EXPECT_EQ(state().zoneFormat, 0);
    // The flag is set to the opposite first, so each line has to change it. "1xyz" passes because
    // text after the leading character is ignored.
    for (const char* line : {"reuse T", "reuse 1xyz"}) {
        state().serverOptions.reuse = false;
        applyOptionLine(line);
        EXPECT_TRUE(state().serverOptions.reuse) << line;
    }
    for (const char* line : {"reuse F", "reuse 0"}) {
        state().serverOptions.reuse = true;
        applyOptionLine(line);
        EXPECT_FALSE(state().serverOptions.reuse) << line;
    }
}

// A missing value is a syntax error, while one that isn't a number gets its own message. That
// includes a lone minus sign and 2147483648, one more than a 32-bit int holds. The letters of
// reuse are case-sensitive, so "t" is refused though "T" is taken.
TEST_F(Options, RefusedValues)
{
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"order", "$syntax_error"},
        {"order   ", "$syntax_error"},
        {"order x", "Bad integer value"},
        {"order -", "Bad integer value"},
        {"order 2147483648", "Bad integer value"},
        {"reduction 3", "Invalid reduction"},
        {"reduction -1", "Invalid reduction"},
        {"reuse x", "Protocol violation: T, F, 0 or 1 expected"},
        {"reuse t", "Protocol violation: T, F, 0 or 1 expected"},
        {"trace 4", "Invalid setting for trace option"},
        {"zoneFormat 2", "Invalid zone format"},
    };
    for (const Case& c : cases) {
        try {
            applyOptionLine(c.line);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << c.line << " was accepted";
        } catch (const ProtocolError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.line;
        }
    }
    // A refused line must leave the option as it was; both still have their start values after
    // several refusals.
    EXPECT_EQ(state().serverOptions.searchOrder, SearchOrder::BREADTH_FIRST);
    EXPECT_EQ(state().serverOptions.reduction, Reduction::CONSERVATIVE);
}

TEST(ProtocolErrors, MessagesAreCutTo255Characters)
{
    std::string longText(300, 'x');
    // The formatted text would be 300 + 17 characters long, so the cut applies after formatting,
    // not just to the argument.
    ProtocolError formatted("%s: Unknown command", longText.c_str());
    InputError copied(longText.c_str());
    EXPECT_EQ(std::string(formatted.what()).size(), 255u);
    EXPECT_EQ(std::string(copied.what()).size(), 255u);
}

} // namespace
