/*
 * Checks how the kinds of model variable read, write and print themselves against a symbolic
 * state. The fixture builds a small system with several kinds of variable, and each test works on
 * a fresh initial state of it. A write outside the range returns false and keeps the old value.
 * Writing a read-only cell, or using a state-held variable without a usable state, throws instead.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "model/errors.h"
#include "model/state_decorators.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "support/model_fixture.h"

namespace {

std::string printed(const Variable& v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

class VariableTest : public ::testing::Test {
protected:
    // The state comes last because it is made from the finished system and the initial values
    // declared here. The third field of B makes it urgent, which the print test relies on.
    void SetUp() override
    {
        x = b.clock("x");
        v = b.variable("v", 0, 4, 2);
        big = b.variable("big", INT32_MIN, INT32_MAX, INT32_MAX);
        bits = b.system->addStateBitArray("f", 0, {true, false});
        m = b.meta("m", 0, 3, 3);
        s = b.system->addStaticVariable("s", -1, 5);
        p = b.process("P", {{"A"}, {"B", false, true}});
        b.finish();
        state = b.system->getInitialState();
    }
    // This runs before the members are destroyed, so the state goes back while its system still
    // exists.
    void TearDown() override { SymbolicState::release(state); }

    modeltest::SystemBuilder b;
    ClockVariable* x;
    StateVariable* v;
    StateVariable* big;
    std::vector<StateBitVariable*> bits;
    MetaVariable* m;
    StaticVariable* s;
    modeltest::ProcessHandle p;
    SymbolicState* state;
};

} // namespace

TEST_F(VariableTest, RangeChecksRefuseAndKeepTheValue)
{
    EXPECT_EQ(2, v->getValue(state));
    EXPECT_FALSE(v->setValue(state, 5));
    EXPECT_EQ(2, v->getValue(state));
    EXPECT_TRUE(v->setValue(state, 4));
    EXPECT_EQ(4, v->evaluate(state));
    // m starts at its maximum, 3, so one more step leaves the range, while -3 lands exactly on the
    // minimum.
    EXPECT_FALSE(m->increment(state, 1));
    EXPECT_EQ(3, m->getValue(state));
    EXPECT_TRUE(m->increment(state, -3));
    EXPECT_EQ(0, m->getValue(state));
}

TEST_F(VariableTest, IncrementBeyondTheIntRangeIsRefused)
{
    // The sum must not wrap: INT32_MAX + 1 would become INT32_MIN, which lies within the range of
    // this variable and would pass a plain range check.
    EXPECT_FALSE(big->increment(state, 1));
    EXPECT_EQ(INT32_MAX, big->getValue(state));
    EXPECT_TRUE(big->increment(state, INT32_MIN));
    EXPECT_EQ(-1, big->getValue(state));
}

TEST_F(VariableTest, BitsShareAWordAndChangeOnlyTheirOwnBit)
{
    ASSERT_EQ(bits[0]->getWordIndex(), bits[1]->getWordIndex());
    EXPECT_EQ(1, bits[0]->getValue(state));
    EXPECT_EQ(0, bits[1]->getValue(state));
    // A nonzero value counts as 1, so 7 sets just bit 1 and the word goes from 1 to 3. Clearing
    // bit 0 then leaves 2.
    EXPECT_TRUE(bits[1]->setValue(state, 7));
    EXPECT_EQ(3, state->getVariableValues()[bits[0]->getWordIndex()]);
    EXPECT_TRUE(bits[0]->setValue(state, 0));
    EXPECT_EQ(2, state->getVariableValues()[bits[0]->getWordIndex()]);
}

TEST_F(VariableTest, ClocksReadAsTheirIndexAndResetTheZone)
{
    // The value of a clock is its index, not a time, so reading it needs no state.
    EXPECT_EQ(1, x->getValue(nullptr));
    EXPECT_FALSE(x->setValue(state, -1));
    EXPECT_FALSE(x->setValue(state, DBM_MAX_CONSTANT + 1));
    EXPECT_TRUE(x->setValue(state, 3));
    // The zone now has x at exactly 3: it meets x <= 3 but not x < 3.
    EXPECT_TRUE(state->satisfies(1, 0, dbm_raw_le(3)));
    EXPECT_FALSE(state->satisfies(1, 0, dbm_raw_lt(3)));
}

TEST_F(VariableTest, LocationConstantAndStaticCells)
{
    // A location is also a variable under its own name, 1 while its process is there and 0
    // otherwise. It follows setLocation and cannot be written directly.
    LocationVariable* at = static_cast<LocationVariable*>(b.system->findVariable("A"));
    ASSERT_NE(nullptr, at);
    EXPECT_EQ(1, at->getValue(state));
    state->setLocation(0, p[1]);
    EXPECT_EQ(0, at->getValue(state));
    EXPECT_THROW(at->setValue(state, 1), Bug);
    ConstantVariable* c = b.system->addConstant(9);
    EXPECT_EQ(9, c->getValue(nullptr));
    // Even writing the value it already has is an error.
    EXPECT_THROW(c->setValue(nullptr, 9), Bug);
    // A static variable starts at its lower bound and keeps its value outside the state, so it can
    // be read and written with a null state and reads the same through another one.
    EXPECT_EQ(-1, s->getValue(nullptr));
    EXPECT_TRUE(s->setValue(state, 5));
    EXPECT_FALSE(s->setValue(nullptr, 6));
    SymbolicState* other = state->clone();
    EXPECT_EQ(5, s->getValue(other));
    SymbolicState::release(other);
}

TEST_F(VariableTest, AStateHeldVariableWithoutAStateIsAnEvaluationError)
{
    EXPECT_THROW(v->getValue(nullptr), CannotEvaluateExpression);
    EXPECT_THROW(m->setValue(nullptr, 1), CannotEvaluateExpression);
    // A decorator around a real state still gives no access to the variables, so it is refused
    // just as null is.
    ConstStateDecorator neutral(state);
    EXPECT_THROW(v->getValue(&neutral), CannotEvaluateExpression);
    EXPECT_THROW(bits[0]->setValue(&neutral, 1), CannotEvaluateExpression);
}

TEST_F(VariableTest, PrintForms)
{
    // This shares its name with the clock x; the index at the start of each printed form tells
    // them apart.
    StateVariable* named = b.system->addStateVariable("x", -2, 10, 1);
    const std::string index = std::to_string(named->getIndex());
    EXPECT_EQ(index + ":var:-2:10:1:" + std::to_string(named->getStateIndex()) + ":x", printed(*named));
    EXPECT_EQ(std::to_string(x->getIndex()) + ":clock:1:x", printed(*x));
    EXPECT_EQ(std::to_string(m->getIndex()) + ":meta:0:3:3:0:m", printed(*m));
    EXPECT_EQ(std::to_string(s->getIndex()) + ":static:-1:5:s", printed(*s));
    // A bit prints as a var with range 0 to 1, and its word index stands where a state variable
    // shows its state index.
    EXPECT_EQ(std::to_string(bits[0]->getIndex()) + ":var:0:1:1:" + std::to_string(bits[0]->getWordIndex()) + ":f[0]",
              printed(*bits[0]));
    EXPECT_EQ(std::to_string(b.system->findVariable("B")->getIndex()) + ":location:urgent:B",
              printed(*b.system->findVariable("B")));
    ConstantVariable* c = b.system->addConstant(-4);
    EXPECT_EQ(std::to_string(c->getIndex()) + ":const:-4", printed(*c));
    // A variable of no particular kind, added to no system, prints index 0 and the fallback text,
    // here with a line end.
    Variable plain(false, 0, 0, 0, "p");
    EXPECT_EQ("0:unknown\n", printed(plain));
}
