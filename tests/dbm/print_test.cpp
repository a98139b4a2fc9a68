/*
 * Compares the printed form of bounds, constraints, matrices, zones and federations with exact
 * strings, including tabs, row ends and colour codes. Output is captured by running a printing
 * callback on a string stream, and one test repeats part of it through a FILE. The line prefix and
 * the federation style are settings that stay in force for later calls, so each test that changes
 * one resets it with a null pointer before it ends.
 */
#include "dbm/print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "dbm/fed_oracle.h"

using namespace fed_oracle;
using zone_oracle::closedZone;

namespace {

// Takes a callable so that one helper serves every print function, whatever its arguments, and
// gives each call a fresh stream with default formatting.
template <typename Print>
std::string text(Print print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

// The escape sequences must match the printer's output byte for byte, since they are part of the
// expected strings.
const std::string RED = "\033[1;31m";
const std::string NORMAL = "\033[0;0m";

TEST(ZonePrint, BoundsAndRawBounds)
{
    struct Case {
        raw_t raw;
        const char* expected;
    };
    // A raw bound is twice the bound, plus 1 if it is not strict. So 7 is <= 3, 6 is < 3, and -7 =
    // 2 * -4 + 1 is <= -4.
    const Case raws[] = {{7, "<=3"}, {6, "<3"}, {DBM_INFINITY, "<INF"}, {-7, "<=-4"}, {1, "<=0"}};
    for (const Case& c : raws) EXPECT_EQ(c.expected, text([&](std::ostream& o) { dbm_print_raw(o, c.raw); }));

    EXPECT_EQ("INF", text([](std::ostream& o) { dbm_print_bound(o, DBM_BOUND_INFINITY); }));
    EXPECT_EQ("-INF", text([](std::ostream& o) { dbm_print_bound(o, DBM_BOUND_MINUS_INFINITY); }));
    // Values past the infinities on either side are named as illegal and not printed as numbers.
    EXPECT_EQ("illegal", text([](std::ostream& o) { dbm_print_bound(o, 0x40000000); }));
    EXPECT_EQ("illegal", text([](std::ostream& o) { dbm_print_bound(o, -0x40000000); }));
    // The number goes through the stream's own formatting, so a caller's std::hex applies and -1
    // shows its 32-bit pattern.
    EXPECT_EQ("ffffffff", text([](std::ostream& o) { dbm_print_bound(o << std::hex, -1); }));

    const int32_t bounds[] = {1, -2, DBM_BOUND_INFINITY};
    EXPECT_EQ("[1 -2 INF]", text([&](std::ostream& o) { dbm_print_bounds(o, bounds, 3); }));
    const raw_t rs[] = {1, 6};
    EXPECT_EQ("[<=0 <3]", text([&](std::ostream& o) { dbm_print_raws(o, rs, 2); }));
    // The third field is a raw bound: 11 = 2 * 5 + 1 reads <= 5, and the even -4 reads < -2.
    const constraint_t cs[] = {{1, 2, 11}, {0, 1, -4}};
    EXPECT_EQ("(1)-(2)<=5 (0)-(1)<-2", text([&](std::ostream& o) { dbm_print_constraints(o, cs, 2); }));
    EXPECT_EQ("x1-x2<=5", text([&](std::ostream& o) { printConstraint(o, cs[0]); }));
}

TEST(ZonePrint, MatricesAndZones)
{
    Matrix m = closedZone(2, {{1, 0, dbm_raw_lt(3)}});
    EXPECT_EQ("<=0\t<=0\t\\\n<3\t<=0\t\\\n", text([&](std::ostream& o) { dbm_print_matrix(o, m.data(), 2); }));
    // A null matrix and an empty zone both print nothing at all, not even a line end.
    EXPECT_EQ("", text([](std::ostream& o) { dbm_print_matrix(o, nullptr, 2); }));
    EXPECT_EQ("", text([](std::ostream& o) { dbm_print_zone(o, dbm::dbm_t(3)); }));
    {
        // The prefix is copied: the caller's buffer may change or go away.
        char buffer[] = "# ";
        dbm_set_print_prefix(buffer);
        buffer[0] = '%';
        EXPECT_EQ("# <=0\t<=0\t\\\n# <3\t<=0\t\\\n", text([&](std::ostream& o) { dbm_print_zone(o, zoneOf(m, 2)); }));
    }
    dbm_set_print_prefix(nullptr);
    EXPECT_EQ("<=0\t<=0\t\\\n<3\t<=0\t\\\n", text([&](std::ostream& o) { dbm_print_zone(o, zoneOf(m, 2)); }));

    // The same matrix twice shows the separator of the list form: one blank line between zones and
    // none after the last.
    dbm::fed_t f = fedOf(2, {m, m});
    EXPECT_EQ("{\n<=0\t<=0\t\\\n<3\t<=0\t\\\n\n<=0\t<=0\t\\\n<3\t<=0\t\\\n}\n",
              text([&](std::ostream& o) { dbm_print_matrix_list(o, f.getHead()->first, 2); }));

    // The FILE twins write the same text.
    FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    dbm_print_matrix(file, m.data(), 2);
    dbm_print_raw(file, 7);
    // The same FILE is written and then read, which requires repositioning in between; it also
    // brings the reading back to the start.
    std::rewind(file);
    char buffer[128] = {};
    // The read length is passed on to the string, so the comparison covers exactly the bytes
    // written.
    size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ("<=0\t<=0\t\\\n<3\t<=0\t\\\n<=3", std::string(buffer, read));
}

TEST(ZonePrint, DifferencesAndClosure)
{
    Matrix a = closedZone(2, {{1, 0, dbm_raw_lt(3)}});
    Matrix b = closedZone(2, {{1, 0, dbm_raw_le(3)}});
    // An entry that differs is coloured in both matrices, while equal entries stay plain. Here < 3
    // and <= 3 share the number and differ only in strictness, which must count as a difference.
    EXPECT_EQ("DBM diff 2x2:\n<=0\t<=0\n" + RED + "<3" + NORMAL + "\t<=0\n\n<=0\t<=0\n" + RED + "<=3" + NORMAL + "\t<=0\n",
              text([&](std::ostream& o) { dbm_print_diff(o, a.data(), b.data(), 2); }));
    EXPECT_EQ("DBM diff 0x0:\n\n", text([&](std::ostream& o) { dbm_print_diff(o, a.data(), b.data(), 0); }));

    // x1 <= 1 and x1 >= 2: the closure finds it empty.
    Matrix empty = zone_oracle::withConstraints(2, {{1, 0, dbm_raw_le(1)}, {0, 1, dbm_raw_le(-2)}});
    std::string warned = text([&](std::ostream& o) { dbm_print_with_closure(o, empty.data(), 2); });
    EXPECT_EQ(0u, warned.find(RED + "Warning: empty DBM!" + NORMAL + " DBM diff 2x2:\n")) << warned;
    // a is already closed, so closing it changes no entry and no colour may appear, neither for a
    // warning nor for a difference.
    std::string quiet = text([&](std::ostream& o) { dbm_print_with_closure(o, a.data(), 2); });
    EXPECT_EQ(std::string::npos, quiet.find(RED)) << quiet;
}

TEST(ZonePrint, Federations)
{
    Matrix a = closedZone(2, {{1, 0, dbm_raw_lt(3)}});
    Matrix b = closedZone(2, {{0, 1, dbm_raw_le(-1)}});
    const std::string rowsA = "<=0\t<=0\t\\\n<3\t<=0\t\\\n";
    const std::string rowsB = "<=0\t<=-1\t\\\n<INF\t<=0\t\\\n";
    dbm::fed_t two = fedOf(2, {a, b});
    dbm::fed_t one = fedOf(2, {a});
    dbm::fed_t none(2);
    dbm::fed_t clock(1);
    // A new federation has no zones, so it is filled first to get the single one-clock zone.
    clock.makeUnconstrained();
    auto print = [](const dbm::fed_t& f) { return text([&](std::ostream& o) { dbm_print_fed(o, f); }); };

    EXPECT_EQ("2 DBMs 2x2 {\n" + rowsA + ",\n" + rowsB + "}", print(two));
    EXPECT_EQ("1 DBM 2x2 {\n" + rowsA + "}", print(one));
    // The plural is used for two zones but not for zero, and the empty form has no space before
    // the brace.
    EXPECT_EQ("0 DBM 2x2{}", print(none));
    EXPECT_EQ("1 DBM 1x1 {\n<=0\n}", print(clock));

    // The style is chosen through a pointer, so style has to stay alive until the reset below. In
    // this form the brackets and the word matrix appear with two zones only, and the one-clock
    // zone is written on the same line.
    int style = 1;
    dbm_set_print_style(&style);
    EXPECT_EQ("Fed(2) {[\n matrix\\\n" + rowsA + ",matrix\\\n" + rowsB + "]}", print(two));
    EXPECT_EQ("Fed(2) {" + rowsA + "}", print(one));
    EXPECT_EQ("Fed(2) {}", print(none));
    EXPECT_EQ("Fed(1) {<=0 }", print(clock));
    dbm_set_print_style(nullptr);
}

} // namespace
