/*
 * Exercises a table that maps text positions to lines and paths, and the wording of errors whose
 * spans are looked up in such a table. The first tests fill a Positions table by hand and query it
 * with find and dump. The ErrorText tests register lines with a TimedAutomataSystem, add errors to
 * it and stream them, so the text depends on the lines added before.
 */
#include "lang/position.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lang/system.h"

using namespace ORVA;

namespace {

TEST(Positions, LookupInEmptyTableThrows)
{
    Positions table;
    try {
        table.find(0);
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("No positions have been added", e.what());
    }
}

TEST(Positions, FindYieldsLastEntryNotAbove)
{
    Positions table;
    // Two entries share position 1, which add accepts, and find(1) yields the later one, "b".
    // Position 0 lies below every entry and still yields the first one, "a", rather than throwing.
    table.add(1, 0, 1, "a");
    table.add(1, 0, 1, "b");
    table.add(40, 39, 2, "c");
    struct Case {
        uint32_t position;
        const char* path;
    } cases[] = {{0, "a"}, {1, "b"}, {2, "b"}, {39, "b"}, {40, "c"}, {41, "c"}, {0xffffffffu, "c"}};
    for (const Case& c : cases)
        EXPECT_EQ(c.path, table.find(c.position).path) << "position " << c.position;
}

TEST(Positions, OutOfOrderAdditionThrowsAndKeepsTable)
{
    Positions table;
    table.add(1, 0, 1, "");
    table.add(1, 0, 1, "");
    table.add(40, 0, 2, "");
    try {
        // 39 comes after 40 and is refused, while the repeated 1 above is not: equal positions are
        // allowed, smaller ones are not. The final size of 3 shows that a refused entry leaves
        // nothing behind.
        table.add(39, 0, 3, "");
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("Positions must be monotonically increasing", e.what());
    }
    EXPECT_EQ(3u, table.lines().size());
}

TEST(Positions, PositionsCompareUnsigned)
{
    // A position above 2^31 must sort after the small ones.
    Positions table;
    table.add(5, 0, 1, "low");
    table.add(0x80000000u, 0, 2, "high");
    EXPECT_EQ("low", table.find(0x7fffffffu).path);
    EXPECT_EQ("high", table.find(0x80000001u).path);
}

TEST(Positions, DumpWritesToStandardErrorOnly)
{
    Positions table;
    table.add(3, 2, 1, "/nta/declaration");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    table.dump();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", out);
    EXPECT_EQ("3 2 1 /nta/declaration\n", err);
}

TEST(Positions, DefaultPositionIsNone)
{
    position_t p;
    EXPECT_EQ(0, p.start);
    EXPECT_EQ(-1, p.end);
}

TEST(ErrorText, LocatedTextWithAndWithoutPath)
{
    TimedAutomataSystem system;
    system.addPosition(0, 0, 1, "");
    system.addPosition(10, 10, 3, "");
    system.addPosition(100, 0, 1, "/nta/template[1]/label");
    system.addPosition(120, 20, 2, "/nta/template[1]/label");
    system.addError(14, 19, "M");
    system.addError(101, 125, "$Some_error");

    std::ostringstream plain;
    plain << system.getErrors()[0];
    EXPECT_EQ("M at line 3 column 4 to line 3 column 9", plain.str());

    std::ostringstream withPath;
    withPath << system.getErrors()[1];
    EXPECT_EQ("$Some_error in /nta/template[1]/label at line 1 column 1 to line 2 column 5", withPath.str());
}

TEST(ErrorText, SpansThatNoLineHoldsHaveNoPlace)
{
    TimedAutomataSystem system;
    system.addPosition(10, 0, 1, "/nta/declaration");
    system.addPosition(20, 10, 2, "/nta/declaration");
    struct Case {
        int32_t start, end;
        bool placed;
    };
    // Lines start at 10 and 20, and the last one has no upper end, so 25 and even 40 still have a
    // place. A negative start or an end before the start has none.
    const Case cases[] = {
        {10, 12, true}, {25, 25, true}, {12, 40, true},
        {0, -1, false},  // no position
        {9, 12, false},  // starts before the first line
        {-5, 12, false}, {15, 14, false},
    };
    for (const Case& c : cases) {
        system.addError(c.start, c.end, "M");
        const ORVA::error_t& e = system.getErrors().back();
        EXPECT_EQ(c.placed, e.isPlaced()) << c.start << " " << c.end;
        std::ostringstream text;
        text << e;
        if (!c.placed) {
            EXPECT_EQ("M", text.str()) << "no line or column for " << c.start << " " << c.end;
        }
    }
}

} // namespace
