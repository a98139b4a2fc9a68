// The scalar-set information collected while cells are laid out.
#include "compiled_model.h"

#include <sstream>

#include <gtest/gtest.h>

using namespace compilertest;

namespace {

// Keeps the order of the list, so the tests below also fix the order in which cells were recorded.
std::vector<std::string> names(const std::vector<Variable*>& variables)
{
    std::vector<std::string> out;
    for (Variable* v : variables)
        out.push_back(v->getName());
    return out;
}

} // namespace

// An array with a plain integer size has no scalar set behind it, so the information object exists
// but stays empty.
TEST(ScalarInfo, NoScalarSetsNoInformation)
{
    Compiled c(edgeModel("int a[3];", "guard 1;"));
    ASSERT_FALSE(c.failed) << describe(c);
    EXPECT_FALSE(c.compiler->hasScalarsets());
    EXPECT_TRUE(c.compiler->getScalarInfo()->isEmpty());
}

TEST(ScalarInfo, ArraysIndexedByAScalarSetRecordTheirCellsPerElement)
{
    // plain has an integer index and belongs to no element. The full list compared below for
    // element 1 would show plain[1] if it were recorded by mistake.
    Compiled c(edgeModel("typedef scalar[3] id_t; int a[id_t]; bool b[id_t]; int m[id_t][2]; id_t owner; "
                         "int plain[2];",
                         "guard 1;"));
    ASSERT_FALSE(c.failed) << describe(c);
    ASSERT_TRUE(c.compiler->hasScalarsets());
    const auto& sets = c.compiler->getScalarInfo()->getScalarsets();
    ASSERT_EQ(sets.size(), 1u);
    const ScalarInfo::scalarset_t& set = sets.front();
    EXPECT_EQ(set.size, 3u);
    ASSERT_EQ(set.elements.size(), 3u);
    // Element 1 collects the cells whose scalar index is 1. For m both inner cells count, because
    // the integer level lies below the scalar one.
    EXPECT_EQ(names(set.elements[1].variables), (std::vector<std::string>{"a[1]", "b[1]", "m[1][0]", "m[1][1]"}))
        << "arrays of one scalar set append in layout order; an inner integer level counts for the outer one";
    EXPECT_EQ(set.elements[2].id, 2);
    // owner holds an element of the set but is not indexed by it, so it is listed once for the
    // whole set.
    EXPECT_EQ(names(set.data), std::vector<std::string>{"owner"}) << "a variable of the scalar-set type";
}

TEST(ScalarInfo, ProcessesOfAScalarParameterAreRecordedUnderTheirElement)
{
    Compiled c("typedef scalar[3] id_t; process P(const id_t i) { clock x; meta int[0,1] seen; state s; init s; } "
               "system P;");
    ASSERT_FALSE(c.failed) << describe(c);
    const auto& sets = c.compiler->getScalarInfo()->getScalarsets();
    ASSERT_EQ(sets.size(), 1u);
    const ScalarInfo::scalarset_t& set = sets.front();
    // Each process has one location and one clock, so the lists hold a single entry. Clock 0 is
    // the reference clock, which makes the clock of process k number k + 1: 1, 2 and 3.
    for (int32_t k = 0; k < 3; ++k) {
        const ScalarInfo::element_t& element = set.elements[size_t(k)];
        EXPECT_EQ(element.locations, std::vector<int32_t>{k}) << "process " << k;
        ASSERT_EQ(element.clocks.size(), 1u);
        EXPECT_EQ(element.clocks[0], k + 1) << "clock of process " << k;
        // seen is declared meta and so is recorded in a list of its own.
        EXPECT_EQ(names(element.metaVariables), std::vector<std::string>{"P(" + std::to_string(k) + ").seen"});
    }
}

TEST(ScalarInfo, DumpListsSetsAndElements)
{
    Compiled c(edgeModel("typedef scalar[2] id_t; int a[id_t];", "guard 1;"));
    ASSERT_FALSE(c.failed) << describe(c);
    std::ostringstream out;
    printScalarsetInfo(out, c.compiler->getScalarInfo()->getScalarsets());
    const std::string dump = out.str();
    // rfind with start position 0 can match only at the beginning, so this compares the head of
    // the dump without fixing the rest.
    EXPECT_EQ(dump.rfind("*** Compiled Scalarset Info ***\nNumber of scalarsets = 1\n0:\tsize =     2\n", 0), 0u)
        << dump;
    EXPECT_NE(dump.find("  \t\t1:  \tlocations: {}\n  \t\t\tvariables: {a[1]}\n"), std::string::npos) << dump;
    // Both lists are empty because the model uses id_t only as an array index and declares no
    // variable of that type.
    EXPECT_NE(dump.find("  \tdata =     {}\n  \tmetadata = {}\n"), std::string::npos) << dump;
}
