// The range, place, read-set and write-set analyses over compiled layouts.
#include "compiled_model.h"

#include <climits>

#include <gtest/gtest.h>

#include "lang/read/model_loading.h"

using namespace compilertest;
using namespace ORVA;

namespace {

// The ranges are chosen to meet, miss or overrun each other. s ends at 2, below the start of y at
// 3, so s < y is certain, while x reaches 3 and leaves x < y open. d contains the divisor 0, w
// runs past both ends of a, and huge ends at the largest int.
const char* const kDeclarations =
    "int[0,3] x; int[0,2] s; int[-2,3] p; int[-1,4] q; int[3,4] y; int[-1,1] d; int[1,2] i; int[-5,10] w; bool b; "
    "int[0,0] zero; int a[5]; int[0,4] k; const int C[3] = {4, -1, 9}; int[0,1000] big; int[0,2147483647] huge;"
    "int f(int v) { return v + k; } void g() { x = 1; }";

// Compiles a model with a single edge and then analyses further expressions against its layout.
// Tests check failed first, because the analyser and the variables come from that compilation.
struct Analysed : Compiled {
    Analysed() : Compiled(edgeModel(kDeclarations, "guard x > 0;")) {}

    // Parses the text in the scope of the model's declarations. A parse error is reported with the
    // text, but the test carries on.
    expression_t expr(const std::string& text)
    {
        expression_t e = loadExpression(text.c_str(), model.get(), true);
        EXPECT_TRUE(model.ok()) << text << "\n" << model.errors();
        return e;
    }
    range_t range(const std::string& text) { return compiler->getAnalyser().getRange(expr(text)); }
    // Turns cell numbers into names, so expectations do not depend on the layout. An array element
    // is a cell of its own, such as a[2].
    std::set<std::string> cellNames(const CellSet& cells)
    {
        std::set<std::string> names;
        for (uint32_t cell : cells)
            names.insert(system->getVariable(cell)->getName());
        return names;
    }
    std::set<std::string> reads(const std::string& text)
    {
        CellSet cells;
        compiler->getAnalyser().collectReads(expr(text), cells);
        return cellNames(cells);
    }
    std::set<std::string> writes(const std::string& text)
    {
        CellSet cells;
        compiler->getAnalyser().collectWrites(expr(text), cells);
        return cellNames(cells);
    }
    std::set<std::string> places(const std::string& text)
    {
        CellSet cells;
        compiler->getAnalyser().collectCells(expr(text), cells);
        return cellNames(cells);
    }
};

struct RangeCase {
    const char* expression;
    int32_t lower;
    int32_t upper;
};

} // namespace

TEST(RangeAnalysis, RangesOfExpressions)
{
    Analysed a;
    ASSERT_FALSE(a.failed) << describe(a);
    // Products take their bounds from the corners: p * q runs from -2 * 4 to 3 * 4. Assignments
    // are cut to the target's range, so x += 2 gives 2 to 5 and then 2 to 3. An index is cut to
    // the array: k - 4 is -4 to 0, and only C[0] = 4 remains. A sum multiplies the term's range by
    // the number of terms: j - 2 is -1 to 0, twice, so -2 to 0.
    const RangeCase cases[] = {
        {"5", 5, 5},
        {"-x", -3, 0},
        {"p * q", -8, 12},
        {"x / d", -3, 3},           // divisors -1 and 1
        {"x / y", 0, 1},
        {"!zero", 1, 1},
        {"!b", 0, 1},
        {"(1 < 2) ? 1 : 5", 1, 1},
        {"(2 < 1) ? 1 : 5", 5, 5},
        {"b ? 1 : 5", 1, 5},
        {"s < y", 1, 1},
        {"y < s", 0, 0},
        {"x < y", 0, 1},
        {"x == y", 0, 1},
        {"zero == zero", 1, 1},
        {"s != y", 1, 1},
        {"x != y", 0, 1},
        {"x + y", 3, 7},
        {"x - y", -4, 0},
        {"x <? y", 0, 3},
        {"x >? y", 3, 4},
        {"w % 3", -3, 3},
        {"7 % 3", 1, 1},
        {"x = 2", 2, 2},
        {"x += 2", 2, 3},
        {"++x", 1, 3},
        {"C[i]", -1, 9},           // a constant array indexed by a variable
        {"C[k - 4]", 4, 4},          // only element 0 is reachable
        {"f(1)", -32767, 32767},   // the call's declared type
        {"x && y", 0, 1},
        {"zero || y", 1, 1},
        {"forall (j : int[0,4]) a[j] > k", 0, 1},
        {"exists (j : int[0,4]) a[j] > k", 0, 1},
        {"sum (j : int[0,2]) x", 0, 9},   // three terms of x
        {"sum (j : int[1,2]) j - 2", -2, 0},
        {"sum (j : int[1,0]) x", 0, 0},   // no term
        {"(forall (j : int[0,1]) b) ? 2 : 4", 2, 4},
    };
    for (const RangeCase& c : cases) {
        range_t r = a.range(c.expression);
        EXPECT_EQ(r.lower, c.lower) << c.expression;
        EXPECT_EQ(r.upper, c.upper) << c.expression;
    }
}

TEST(RangeAnalysis, BitwiseRangesCoverEveryResult)
{
    // Sound bounds: 4 & 4 is 4 and 5 | 1 is 5, so neither range may stop at 3.
    Analysed a;
    ASSERT_FALSE(a.failed);
    // Each value is a result that can occur: p = -2 and q = 2 give -4 under ^, and x = 3 shifted
    // by i = 2 gives 12.
    struct Case {
        const char* expression;
        int32_t value;
    } cases[] = {{"4 & 4", 4}, {"1 & 1", 1}, {"(p | 1)", 3}, {"(p | 1)", -1}, {"(p ^ q)", -4}, {"(x << i)", 12},
                 {"(p >> i)", -1}, {"(p & q)", -2}};
    for (const Case& c : cases) {
        range_t r = a.range(c.expression);
        // Asks only for containment, so the analysis may return a wider range but not one that
        // misses a result.
        EXPECT_TRUE(r.contains(c.value)) << c.expression << " range [" << r.lower << ", " << r.upper
                                         << "] misses " << c.value;
    }
}

TEST(RangeAnalysis, OverflowingBoundsWidenToEveryValue)
{
    Analysed a;
    ASSERT_FALSE(a.failed);
    // The upper bound no longer fits an int. With huge at its maximum the wrapped sum is INT_MIN,
    // and with huge at 0 it is 1, so the range has to hold both.
    range_t r = a.range("huge + 1");
    EXPECT_FALSE(r.isEmpty()) << "a wrapped upper bound must not make the range empty";
    EXPECT_TRUE(r.contains(INT_MIN));
    EXPECT_TRUE(r.contains(1));
    // 1000 * 1000 still fits, so this bound stays exact.
    EXPECT_EQ(a.range("big * big").upper, 1000000);
}

TEST(RangeAnalysis, PlacesOfAnIndexedArrayFollowTheIndexRange)
{
    Analysed a;
    ASSERT_FALSE(a.failed);
    EXPECT_EQ(a.places("a[i]"), (std::set<std::string>{"a[1]", "a[2]"}));
    // The index runs from -5 to 10 but is cut to the five elements that exist.
    EXPECT_EQ(a.places("a[w]"), (std::set<std::string>{"a[0]", "a[1]", "a[2]", "a[3]", "a[4]"}));
    // The condition b is read, yet it is no place the expression can denote.
    EXPECT_EQ(a.places("b ? x : y"), (std::set<std::string>{"x", "y"}));
}

TEST(RangeAnalysis, WriteSetsHoldOnlyCertainWrites)
{
    Analysed a;
    ASSERT_FALSE(a.failed);
    // A cell counts only if every path writes it. Both branches write x here; with x in one and y
    // in the other, neither is certain.
    EXPECT_EQ(a.writes("b ? (x = 1) : (x = 2)"), std::set<std::string>{"x"});
    EXPECT_EQ(a.writes("b ? (x = 1) : (y = 2)"), std::set<std::string>{});
    // The index may be 1 or 2, so neither element is sure to be written.
    EXPECT_EQ(a.writes("a[i] = 1"), std::set<std::string>{});
    EXPECT_EQ(a.writes("a[2] = 1"), std::set<std::string>{"a[2]"});
    // When b is false the right side is not evaluated, so its write may not happen.
    EXPECT_EQ(a.writes("b && (x = 1)"), std::set<std::string>{});
}

TEST(RangeAnalysis, ReadSetsCoverWhatEvaluationReads)
{
    Analysed a;
    ASSERT_FALSE(a.failed);
    EXPECT_EQ(a.reads("f(y)"), (std::set<std::string>{"y", "v", "k"})) << "a call reads its body's cells";
    // A plain assignment overwrites x without reading it, unlike the compound one below.
    EXPECT_EQ(a.reads("x = y + 1"), std::set<std::string>{"y"});
    EXPECT_EQ(a.reads("x += y"), (std::set<std::string>{"x", "y"})) << "a compound assignment reads its target";
    // The index itself is read, together with the elements it can reach.
    EXPECT_EQ(a.reads("a[i] == 0"), (std::set<std::string>{"i", "a[1]", "a[2]"}));
    std::set<std::string> quantified = a.reads("forall (j : int[0,4]) a[j]");
    // Looks for one element instead of comparing the whole set, which leaves open what else the
    // quantifier reports.
    EXPECT_EQ(quantified.count("a[4]"), 1u) << "a quantifier reads its body as a whole";
}

TEST(RangeAnalysis, QuantifiedBoundsOfClockConstraintsHaveRanges)
{
    Compiled c(edgeModel("clock x; int[0,3] v[3];", "guard x < (sum (j : int[0,2]) v[j]);"));
    EXPECT_FALSE(c.failed) << describe(c);
}

TEST(RangeAnalysis, AnUnknownRangeOfATypeWithoutPlaceIsPlacedAtItsExpression)
{
    Analysed a;
    ASSERT_FALSE(a.failed) << describe(a);
    // A name outside the layout whose type, like that of a literal, has no
    // place in the text: the expression asking for its range gives the place.
    frame_t frame = frame_t::createFrame();
    // A plain INT carries no bounds, which is what makes the range unknown.
    symbol_t outside = frame.addSymbol("outside", type_t::createPrimitive(Constants::INT));
    // An arbitrary but recognisable position, given to the name alone and to the sum around it.
    // Both faults must report it, although the type has none to offer.
    const position_t at(40, 47);
    for (const expression_t& e : {expression_t::createIdentifier(outside, at),
                                  expression_t::createBinary(Constants::PLUS, expression_t::createIdentifier(outside, at),
                                                             expression_t::createConstant(1, at), at)}) {
        try {
            // Reached only when getRange returns instead of throwing.
            a.compiler->getAnalyser().getRange(e);
            ADD_FAILURE() << "a plain int has no range";
        } catch (const UndefinedRangeException& fault) {
            EXPECT_EQ(at.start, fault.getPosition().start) << fault.what();
            EXPECT_EQ(at.end, fault.getPosition().end) << fault.what();
        }
    }
}

TEST(RangeAnalysis, FunctionBodiesReadTheirConditionsAndConstants)
{
    Compiled c(edgeModel("bool b; int a[3]; bool h() { return b; } int g() { const int c = 2; return a[c]; }",
                         "guard h() && g() == 0;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // The guard names neither b nor a directly, so both have to be found through the bodies of h
    // and g.
    const VariableSet reads = firstEdge(c)->getGuard()->getReads();
    EXPECT_EQ(reads.count(c.var("b")->getIndex()), 1u) << "a bare condition is read";
    // The local c is 2, so the read set must include a[2].
    EXPECT_EQ(reads.count(c.var("a[2]")->getIndex()), 1u) << "a local constant indexes through its cell's range";
}
