/*
 * Checks a stack machine whose emit shrinks code with a peephole optimiser and whose execute runs
 * it against a symbolic state. The fixture builds one system with cells v, w and k. A test marks a
 * label, emits from that address on, then compares the opcodes that remain, runs them, or catches
 * the fault and looks at its span. The label comes first because it yields the start address and
 * stops the optimiser from merging new code with the fragment before it. Writes made by one run
 * stay in the state for later runs in the same test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "model/errors.h"
#include "model/vm/program.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

ORVA::position_t at(int32_t k) { return ORVA::position_t(k, k + 1); }

// Restores the optimiser switch when a test ends.
struct OptimiserSwitch {
    // The old value is read in the initialiser list, before the body overwrites it. The switch
    // belongs to Program as a class, so it acts on all programs until this object goes out of
    // scope.
    explicit OptimiserSwitch(bool on) : before(Program::isOptimiserEnabled()) { Program::setOptimiserEnabled(on); }
    ~OptimiserSwitch() { Program::setOptimiserEnabled(before); }
    bool before;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // v, w and k are declared in a row because the block tests treat them as neighbouring
        // cells: a two-cell move at v also covers w, and one at w also covers k. The starting
        // values matter too: v starts at 3 and ends at 9, so adding 7 is already out of range.
        v = b.variable("v", 0, 9, 3);
        w = b.variable("w", -5, 5, 0);
        k = b.system->addConstant(42);
        b.process("P", {{"A"}});
        b.finish();
        state = b.system->getInitialState();
    }
    void TearDown() override { SymbolicState::release(state); }

    /// The opcodes from address to the end.
    std::vector<op_t> opcodes(uint32_t address) const
    {
        std::vector<op_t> result;
        // An instruction takes one word plus its operands, so storeI with two operands advances a
        // by 3. The address must be the start of an instruction, or operands would be read as
        // opcodes. The walk runs to the end of the program, so call this before emitting the next
        // fragment.
        for (uint32_t a = address; a < program().size(); a += 1 + Program::operandCount(program().opcodeAt(a)))
            result.push_back(program().opcodeAt(a));
        return result;
    }
    Program& program() const { return *b.program; }
    // Returns the value left on the stack; a slot of 0 is taken as no value and gives 0. Stores in
    // the code change the fixture's state.
    int32_t run(uint32_t address)
    {
        int32_t slot = program().execute(state, static_cast<int32_t>(address));
        return slot == 0 ? 0 : program().stackValue(slot);
    }
    // Returns the exception by value so that it outlives the handler. If nothing is thrown, the
    // test is marked as failed and a dummy comes back; ADD_FAILURE is used because FAIL works only
    // in void functions.
    CannotEvaluateExpression fault(uint32_t address)
    {
        try {
            run(address);
        } catch (const CannotEvaluateExpression& e) {
            return e;
        }
        ADD_FAILURE() << "expected an evaluation fault";
        return CannotEvaluateExpression("none", 0, -1);
    }

    SystemBuilder b;
    StateVariable* v;
    StateVariable* w;
    ConstantVariable* k;
    SymbolicState* state;
};

} // namespace

TEST_F(ProgramTest, ConstantsFoldIntoOneSharedConstant)
{
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, 3);
    program().emit(at(1), OP_PUSH, 4);
    program().emit(at(2), OP_PLUS);
    program().emit(at(3), OP_HALT);
    EXPECT_EQ((std::vector<op_t>{OP_PUSH, OP_HALT}), opcodes(a));
    EXPECT_EQ(7, program().codeWord(a + 1));
    base::Pointer<Expression> seven = program().createExpression(a, {}, {});
    EXPECT_EQ(typeid(Constant), typeid(*seven));
    EXPECT_EQ(seven.get(), b.constant(7).get());
}

TEST_F(ProgramTest, LoadsOfFixedCellsBecomeDirectReads)
{
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, static_cast<int32_t>(v->getIndex()));
    program().emit(at(1), OP_LOAD);
    program().emit(at(2), OP_HALT);
    // The address is known while emitting, so push and load merge into one read. This check has to
    // precede the second fragment, since opcodes reads to the end of the program.
    EXPECT_EQ((std::vector<op_t>{OP_LID, OP_HALT}), opcodes(a));
    EXPECT_EQ(v, program().createExpression(a, {}, {}).get());
    uint32_t c = program().markLabel();
    program().emit(at(0), OP_PUSH, static_cast<int32_t>(k->getIndex()));
    program().emit(at(1), OP_LOAD);
    program().emit(at(2), OP_HALT);
    EXPECT_EQ((std::vector<op_t>{OP_PUSH, OP_HALT}), opcodes(c));
    EXPECT_EQ(42, program().codeWord(c + 1));
}

TEST_F(ProgramTest, WithoutTheOptimiserCodeStaysAsEmitted)
{
    OptimiserSwitch off(false);
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, 3);
    program().emit(at(1), OP_PUSH, 4);
    program().emit(at(2), OP_PLUS);
    program().emit(at(3), OP_PUSH, static_cast<int32_t>(v->getIndex()));
    program().emit(at(4), OP_LOAD);
    program().emit(at(5), OP_PLUS);
    program().emit(at(6), OP_HALT);
    EXPECT_EQ((std::vector<op_t>{OP_PUSH, OP_PUSH, OP_PLUS, OP_PUSH, OP_LOAD, OP_PLUS, OP_HALT}), opcodes(a));
    EXPECT_EQ(10, run(a));
}

TEST_F(ProgramTest, ALabelStopsFolding)
{
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, 3);
    // A label marks a place a jump may land on. If the push of 3 were folded with what follows,
    // the address handed out here would no longer begin the push of 4.
    program().markLabel();
    program().emit(at(1), OP_PUSH, 4);
    program().emit(at(2), OP_PLUS);
    program().emit(at(3), OP_HALT);
    EXPECT_EQ((std::vector<op_t>{OP_PUSH, OP_PUSH, OP_PLUS, OP_HALT}), opcodes(a));
}

TEST_F(ProgramTest, PeepholeRules)
{
    // Each row gives the instructions to emit and the opcodes that must remain. The code has no
    // halt and is never run, and the operands of folded instructions are not compared.
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> emitted;  // opcode then operands
        std::vector<op_t> expected;
    };
    const int32_t vi = static_cast<int32_t>(v->getIndex());
    // Index 1 into an array of size 2 folds to a plain push, whereas index 2 keeps the array
    // instruction so that the fault is left to run time; 5 / 0 is kept for the same reason. Sums
    // fold even when they overflow, as the machine's own arithmetic wraps.
    const std::vector<Case> cases = {
        {"cexpr of pushes", {{OP_PUSH, 1}, {OP_PUSH, 0}, {OP_PUSH, 5}, {OP_CEXPR, 0}}, {OP_CEXPRI}},
        {"swap of reads", {{OP_LID, vi}, {OP_PUSH, 2}, {OP_SWAP}}, {OP_PUSH, OP_LID}},
        {"double not", {{OP_LID, vi}, {OP_PUSH, 1}, {OP_LT}, {OP_NOT}, {OP_NOT}}, {OP_LID, OP_PUSH, OP_LT}},
        {"store of pushes", {{OP_PUSH, vi}, {OP_PUSH, 2}, {OP_STORE}, {OP_POP}}, {OP_STOREIPOP}},
        {"negated push", {{OP_PUSH, 5}, {OP_UMINUS}}, {OP_PUSH}},
        {"plus zero", {{OP_LID, vi}, {OP_PUSH, 0}, {OP_PLUS}}, {OP_LID}},
        {"times one", {{OP_LID, vi}, {OP_PUSH, 1}, {OP_MULT}}, {OP_LID}},
        {"load then store", {{OP_PUSH, vi}, {OP_LID, vi}, {OP_LOAD}, {OP_STORE}}, {OP_PUSH, OP_LID, OP_ASSIGNN}},
        {"constant index", {{OP_PUSH, vi}, {OP_PUSH, 1}, {OP_ARRAY, 2, 1}}, {OP_PUSH}},
        {"index out of range", {{OP_PUSH, vi}, {OP_PUSH, 2}, {OP_ARRAY, 2, 1}}, {OP_PUSH, OP_PUSH, OP_ARRAY}},
        {"copied push", {{OP_PUSH, 3}, {OP_COPY}}, {OP_PUSH, OP_PUSH}},
        {"block copy", {{OP_PUSH, vi}, {OP_PUSH, vi}, {OP_LOADN, 2}, {OP_STOREN, 2}}, {OP_PUSH, OP_PUSH, OP_ASSIGNN}},
        {"single loads and stores", {{OP_PUSH, vi}, {OP_LID, vi}, {OP_LOADN, 1}, {OP_STOREN, 1}}, {OP_PUSH, OP_LID, OP_ASSIGNN}},
        {"no fold of division", {{OP_PUSH, 5}, {OP_PUSH, 0}, {OP_DIV}}, {OP_PUSH, OP_PUSH, OP_DIV}},
        {"wrapping sum folds", {{OP_PUSH, INT32_MAX}, {OP_PUSH, 1}, {OP_PLUS}}, {OP_PUSH}},
        {"wrapping negation folds", {{OP_PUSH, INT32_MIN}, {OP_UMINUS}}, {OP_PUSH}},
    };
    for (const Case& c : cases) {
        // A new label per row keeps its first instructions from merging with the end of the
        // previous row.
        uint32_t a = program().markLabel();
        for (const std::vector<int32_t>& i : c.emitted)
            program().emit(at(0), static_cast<op_t>(i[0]), i.size() > 1 ? i[1] : 0, i.size() > 2 ? i[2] : 0);
        EXPECT_EQ(c.expected, opcodes(a)) << c.name;
    }
}

TEST_F(ProgramTest, RunTimeFaultsCarryTheInstructionsSpan)
{
    OptimiserSwitch off(false);  // each instruction keeps its own span
    struct Case {
        std::vector<std::vector<int32_t>> emitted;
        const char* message;
    };
    const int32_t vi = static_cast<int32_t>(v->getIndex());
    const std::vector<Case> cases = {
        {{{OP_PUSH, 5}, {OP_PUSH, 0}, {OP_DIV}}, "Division by zero"},
        {{{OP_PUSH, 5}, {OP_PUSH, 0}, {OP_MOD}}, "Division by zero"},
        {{{OP_PUSH, 1}, {OP_PUSH, -1}, {OP_BLSH}}, "Left shift count is negative"},
        {{{OP_PUSH, 1}, {OP_PUSH, -1}, {OP_BRSH}}, "Right shift count is negative"},
        {{{OP_PUSH, vi}, {OP_PUSH, 10}, {OP_STORE}}, "Assignment is out of range"},
        {{{OP_PUSH, vi}, {OP_PUSH, 7}, {OP_INCREMENT}}, "Assignment is out of range"},
        {{{OP_PUSH, vi}, {OP_PUSH, 5}, {OP_ARRAY, 5, 1}}, "Index out of range"},
        {{{OP_PUSH, vi}, {OP_PUSH, -1}, {OP_ARRAY, 5, 1}}, "Index out of range"},
        {{{OP_PUSH, 0}, {OP_ASSERT}}, "Assertion failure"},
    };
    for (const Case& c : cases) {
        uint32_t a = program().markLabel();
        for (size_t i = 0; i < c.emitted.size(); ++i) {
            const std::vector<int32_t>& e = c.emitted[i];
            program().emit(at(static_cast<int32_t>(i)), static_cast<op_t>(e[0]), e.size() > 1 ? e[1] : 0,
                           e.size() > 2 ? e[2] : 0);
        }
        program().emit(at(99), OP_HALT);
        CannotEvaluateExpression e = fault(a);
        EXPECT_STREQ(c.message, e.what());
        // The last instruction of each row is the one that faults: for 5 / 0 the pushes have spans
        // at(0) and at(1), and the division's at(2) is reported.
        EXPECT_EQ(at(static_cast<int32_t>(c.emitted.size()) - 1), e.getPosition()) << c.message;
    }
    // Neither the refused store nor the refused increment may leave a trace: v still has its
    // starting value.
    EXPECT_EQ(3, v->getValue(state));
}

TEST_F(ProgramTest, AnInstructionThatReplacesSeveralFaultsAtTheFirstOnesSpan)
{
    // Instruction k is emitted with the span at(k); every sequence ends in a
    // faulting store that the optimiser combines with what comes before it.
    const int32_t vi = static_cast<int32_t>(v->getIndex()), wi = static_cast<int32_t>(w->getIndex());
    const int32_t ki = static_cast<int32_t>(k->getIndex());
    ASSERT_EQ(wi + 1, ki) << "the block copy below reads w and then k";
    struct Case {
        const char* name;
        std::vector<std::vector<int32_t>> emitted;
        op_t combined;
        int32_t faultAt;
    };
    // In the second row w is 0, so the address sum is k's own index and 42 is loaded; only the
    // load at(4) and the store at(5) merge. In the third the load at(2) and the store at(3) merge,
    // and w refuses 42 because its range ends at 5.
    const std::vector<Case> cases = {
        {"store of two pushes", {{OP_PUSH, vi}, {OP_PUSH, 10}, {OP_STORE}}, OP_STOREI, 0},
        // v := var[w + k's index], that is v := 42.
        {"load then store",
         {{OP_PUSH, vi}, {OP_LID, wi}, {OP_PUSH, ki}, {OP_PLUS}, {OP_LOAD}, {OP_STORE}},
         OP_ASSIGNN,
         4},
        // (v, w) := (w, k), that is w := 42.
        {"block load then block store", {{OP_PUSH, vi}, {OP_PUSH, wi}, {OP_LOADN, 2}, {OP_STOREN, 2}}, OP_ASSIGNN, 2},
    };
    for (const Case& c : cases) {
        uint32_t a = program().markLabel();
        for (size_t i = 0; i < c.emitted.size(); ++i) {
            const std::vector<int32_t>& e = c.emitted[i];
            program().emit(at(static_cast<int32_t>(i)), static_cast<op_t>(e[0]), e.size() > 1 ? e[1] : 0);
        }
        program().emit(at(99), OP_HALT);
        std::vector<op_t> ops = opcodes(a);
        // Halt is last, so the merged instruction is second from the end. The size is unsigned,
        // and the subtraction below would wrap on a shorter list, hence an ASSERT.
        ASSERT_GE(ops.size(), 2u) << c.name;
        EXPECT_EQ(c.combined, ops[ops.size() - 2]) << c.name;
        CannotEvaluateExpression e = fault(a);
        EXPECT_STREQ("Assignment is out of range", e.what()) << c.name;
        EXPECT_EQ(c.faultAt, e.getPosition().start) << c.name << ": the span of instruction " << c.faultAt;
        EXPECT_EQ(c.faultAt + 1, e.getPosition().end) << c.name;
        // A block copy may have written v before w refused its value, and the second row relies on
        // w being 0, so each row starts from a fresh state.
        SymbolicState::release(state);
        state = b.system->getInitialState();
    }
}

TEST_F(ProgramTest, ArithmeticEdgesThatDoNotFault)
{
    struct Case {
        int32_t a, b;
        op_t op;
        int32_t result;
    };
    OptimiserSwitch off(false);
    // Shift counts use only their low five bits: 33 acts as 1, so 1 shifted left gives 2 and -8
    // shifted right gives -4. Division truncates toward zero, so -7 / 2 is -3 with remainder -1.
    // C++ leaves INT32_MIN / -1 and its remainder undefined, so the machine has to define them:
    // the quotient wraps to INT32_MIN and the remainder is 0.
    for (const Case& c : {Case{1, 33, OP_BLSH, 2}, Case{-8, 33, OP_BRSH, -4}, Case{INT32_MIN, -1, OP_MOD, 0},
                          Case{-7, 2, OP_DIV, -3}, Case{-7, 2, OP_MOD, -1}, Case{1, 31, OP_BLSH, INT32_MIN},
                          Case{3, 9, OP_MIN, 3}, Case{3, 9, OP_MAX, 9}, Case{5, 3, OP_BXOR, 6},
                          // Arithmetic wraps around in 32 bits.
                          Case{INT32_MAX, 1, OP_PLUS, INT32_MIN}, Case{65536, 65536, OP_MULT, 0},
                          Case{INT32_MIN, -1, OP_DIV, INT32_MIN}}) {
        uint32_t a = program().markLabel();
        program().emit(at(0), OP_PUSH, c.a);
        program().emit(at(1), OP_PUSH, c.b);
        program().emit(at(2), c.op);
        program().emit(at(3), OP_HALT);
        EXPECT_EQ(c.result, run(a)) << Program::mnemonic(c.op);
    }
}

TEST_F(ProgramTest, UpdatesOfStoresEvaluateToZeroAndJumpsPopTheirCondition)
{
    const int32_t vi = static_cast<int32_t>(v->getIndex());
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_PUSH, 5);
    program().emit(at(0), OP_STORE);
    program().emit(at(0), OP_POP);
    program().emit(at(0), OP_HALT);
    EXPECT_EQ((std::vector<op_t>{OP_STOREIPOP, OP_HALT}), opcodes(a));
    base::Pointer<Expression> update = program().createExpression(a, {}, {static_cast<uint32_t>(vi)});
    EXPECT_EQ(0, update->evaluate(state));
    EXPECT_EQ(5, v->getValue(state));

    for (int32_t condition : {0, 1}) {
        uint32_t c = program().markLabel();
        program().emit(at(0), OP_PUSH, 11);
        program().emit(at(0), OP_PUSH, condition);
        // Noted before the jump is emitted: the opcode goes to this address and its operand to the
        // next, which patch fills in once the target is known.
        const uint32_t jump = program().size();
        program().emit(at(0), OP_JMPZ, 0);
        program().emit(at(0), OP_NOP);
        // The target is the halt after the nop, so both paths meet there. A condition left on the
        // stack would make the result 0 or 1 instead of 11.
        program().patch(jump + 1, static_cast<int32_t>(program().markLabel()));
        program().emit(at(0), OP_HALT);
        EXPECT_EQ(11, run(c));
    }
}

TEST_F(ProgramTest, BlockMovesAndComparisons)
{
    OptimiserSwitch off(false);
    const int32_t vi = static_cast<int32_t>(v->getIndex()), wi = static_cast<int32_t>(w->getIndex());
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, vi);  // v, w := -1, 4 through storeN
    program().emit(at(0), OP_PUSH, 1);
    program().emit(at(0), OP_PUSH, 4);
    program().emit(at(0), OP_STOREN, 2);
    program().emit(at(0), OP_HALT);
    EXPECT_EQ(vi, run(a));
    EXPECT_EQ(1, v->getValue(state));
    EXPECT_EQ(4, w->getValue(state));
    uint32_t c = program().markLabel();
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_LOADN, 2);
    program().emit(at(0), OP_MULT);
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_COMPAREN, 2);
    program().emit(at(0), OP_PLUS);
    program().emit(at(0), OP_HALT);
    // Uses the cells the first run stored: loadN pushes 1 and 4, whose product is 4, and comparing
    // the block at v with itself adds 1.
    EXPECT_EQ(5, run(c));
    uint32_t d = program().markLabel();
    program().emit(at(0), OP_PUSH, wi);
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_ASSIGNN, 1);
    program().emit(at(0), OP_PUSH, vi);
    program().emit(at(0), OP_PUSH, wi);
    program().emit(at(0), OP_COMPAREN, 1);
    program().emit(at(0), OP_HALT);
    EXPECT_EQ(1, run(d));
    EXPECT_EQ(1, w->getValue(state));
}

TEST_F(ProgramTest, ClockTestsOnTheState)
{
    SystemBuilder clocks;
    ClockVariable* x = clocks.clock("x");
    clocks.process("P", {{"A"}});
    clocks.finish();
    SymbolicState* s = clocks.system->getInitialState();
    s->delay();
    // After the delay x can have any value from 0 up; this bound cuts it to at most 4, so x >= 3
    // can be met and x >= 5 cannot.
    s->getZone().constrainOne(1, 0, dbm_raw_le(4));
    Program& p = *clocks.program;
    for (bool fold : {true, false}) {
        // Scoped to the round, so both the merged and the separate form of the clock test run, and
        // the switch is back at its earlier value before the faulting code below is emitted.
        OptimiserSwitch optimiser(fold);
        uint32_t a = p.markLabel();
        p.emit(at(0), OP_PUSH, 0);
        p.emit(at(0), OP_PUSH, x->getClockIndex());
        p.emit(at(0), OP_PUSH, -3);
        p.emit(at(0), OP_CEXPR, 0);  // x >= 3 can hold
        p.emit(at(0), OP_PUSH, 0);
        p.emit(at(0), OP_PUSH, x->getClockIndex());
        p.emit(at(0), OP_PUSH, -5);
        p.emit(at(0), OP_CEXPR, 0);  // x >= 5 cannot
        p.emit(at(0), OP_PLUS);
        p.emit(at(0), OP_HALT);
        int32_t slot = p.execute(s, static_cast<int32_t>(a));
        EXPECT_EQ(1, p.stackValue(slot));
    }
    uint32_t bad = p.markLabel();
    p.emit(at(7), OP_PUSH, 9);
    p.emit(at(7), OP_PUSH, 0);
    p.emit(at(7), OP_PUSH, 1);
    p.emit(at(8), OP_CEXPR, 0);
    p.emit(at(9), OP_HALT);
    try {
        p.execute(s, static_cast<int32_t>(bad));
        ADD_FAILURE() << "a clock index beyond the clocks must fault";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(at(7), e.getPosition());  // the folded cexpri keeps the span of the first push
    }
    SymbolicState::release(s);
}

TEST_F(ProgramTest, ARunThatNeverEndsIsStopped)
{
    const char* tooLong = "$Evaluation_takes_too_long._Limit_is_16777216_loop_iterations_and_calls.";
    // A loop whose condition always holds: the engine ran it for ever.
    uint32_t loop = program().markLabel();
    // Jump targets are worked out by hand: push, jmpz and jmp take two words each, so loop + 6 is
    // the push of 0. The condition is 1, so that exit is not taken.
    program().emit(at(1), OP_PUSH, 1);
    program().emit(at(2), OP_JMPZ, static_cast<int32_t>(loop + 6));
    program().emit(at(3), OP_JMP, static_cast<int32_t>(loop));
    program().emit(at(4), OP_PUSH, 0);
    program().emit(at(4), OP_HALT);
    CannotEvaluateExpression e = fault(loop);
    EXPECT_EQ(at(3), e.getPosition());
    EXPECT_STREQ(tooLong, e.what());

    // A loop of a million rounds, counted in a cell, ends as written.
    StaticVariable* counter = b.system->addStaticVariable("counter", 0, 2000000);
    const int32_t c = static_cast<int32_t>(counter->getIndex());
    uint32_t counted = program().markLabel();
    program().emit(at(5), OP_LID, c);             // counter
    program().emit(at(5), OP_PUSH, 1000000);
    program().emit(at(5), OP_LT);                 // counter < 1000000
    // Words before the exit: 2 for the load, 2 for the push, 1 for lt, 2 for jmpz, 4 for two
    // pushes, 1 each for increment and pop, 2 for jmp, 15 in all. A merging rule that shortened
    // the loop would trip the size check below before a wrong jump could run.
    program().emit(at(5), OP_JMPZ, static_cast<int32_t>(counted + 15));
    program().emit(at(6), OP_PUSH, c);
    program().emit(at(6), OP_PUSH, 1);
    program().emit(at(6), OP_INCREMENT);
    program().emit(at(6), OP_POP);
    program().emit(at(6), OP_JMP, static_cast<int32_t>(counted));
    program().emit(at(7), OP_LID, c);
    program().emit(at(7), OP_HALT);
    ASSERT_EQ(counted + 15, program().size() - 3) << "the exit lands on the final load";
    EXPECT_EQ(1000000, run(counted));
}

TEST_F(ProgramTest, FunctionsCallAndReturnAndRecursionIsStopped)
{
    // f: v := v + 1; return.   main: call f twice, then read v.
    StaticVariable* ret = b.system->addStaticVariable("ret", 0, 0);
    (void)ret;
    uint32_t entry = program().markLabel();
    program().emit(at(0), OP_PUSH, static_cast<int32_t>(v->getIndex()));
    program().emit(at(0), OP_PUSH, 1);
    program().emit(at(0), OP_INCREMENT);
    program().emit(at(0), OP_POP);
    program().emit(at(0), OP_RETURN);
    // Calls go through a cell: the constant holds the function's address, and the call instruction
    // takes the index of that constant from the stack.
    ConstantVariable* f = b.system->addConstant(static_cast<int32_t>(entry));
    uint32_t main = program().markLabel();
    for (int k = 0; k < 2; ++k) {
        program().emit(at(1), OP_PUSH, static_cast<int32_t>(f->getIndex()));
        program().emit(at(1), OP_CALL);
    }
    program().emit(at(2), OP_LID, static_cast<int32_t>(v->getIndex()));
    program().emit(at(2), OP_HALT);
    EXPECT_EQ(5, run(main));

    uint32_t self = program().markLabel();
    // The label must exist before the constant that holds it, and the constant before the push of
    // its index; this order is what lets the function call itself.
    ConstantVariable* g = b.system->addConstant(static_cast<int32_t>(self));
    program().emit(at(3), OP_PUSH, static_cast<int32_t>(g->getIndex()));
    program().emit(at(4), OP_CALL);
    program().emit(at(5), OP_RETURN);
    CannotEvaluateExpression e = fault(self);
    EXPECT_EQ(at(4), e.getPosition());
    // Endless recursion runs out of stack before it reaches the limit on iterations and calls, so
    // the text differs from that of an endless loop.
    EXPECT_NE(nullptr, std::strstr(e.what(), "Stack overflow"));
}

TEST_F(ProgramTest, AVariableReadWithoutAStateFaultsAtItsInstruction)
{
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, 1);
    program().emit(at(6), OP_LID, static_cast<int32_t>(v->getIndex()));
    program().emit(at(7), OP_PLUS);
    program().emit(at(8), OP_HALT);
    try {
        program().execute(nullptr, static_cast<int32_t>(a));
        FAIL() << "expected an evaluation fault";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_EQ(at(6), e.getPosition());
    }
}

TEST_F(ProgramTest, ScratchCodeIsDiscardedAndTheWindowRestored)
{
    uint32_t a = program().markLabel();
    program().emit(at(0), OP_PUSH, 2);
    uint32_t scratch = program().beginScratch();
    program().emit(at(0), OP_PUSH, 9);
    program().emit(at(0), OP_HALT);
    EXPECT_EQ(9, run(scratch));
    program().discardScratch(scratch);
    EXPECT_EQ(scratch, program().size());
    program().emit(at(0), OP_PUSH, 3);
    program().emit(at(0), OP_MULT);
    program().emit(at(0), OP_HALT);
    // Dropping the scratch code also brings back what the optimiser knew before it: the earlier
    // push of 2 merges with 3 and mult into a single push of 6.
    EXPECT_EQ((std::vector<op_t>{OP_PUSH, OP_HALT}), opcodes(a));
    EXPECT_EQ(6, run(a));
    // Reserves three words to be filled in later. Push and its operand take two; the run passes
    // through the third without changing the result.
    uint32_t holes = program().emitPlaceholders(at(0), 3);
    program().setOpcode(holes, OP_PUSH);
    program().patch(holes + 1, 8);
    program().emit(at(0), OP_HALT);
    EXPECT_EQ(OP_PUSH, program().opcodeAt(holes));
    EXPECT_EQ(8, run(holes));
    EXPECT_THROW(program().emit(at(0), static_cast<op_t>(41)), Bug);
}

TEST(ProgramListing, InstructionLinesAreTabbedToColumnTwentyFour)
{
    OptimiserSwitch off(false);
    SystemBuilder b;
    Program& p = *b.program;
    p.truncate(0);
    for (int k = 0; k < 12; ++k) p.emit(at(0), OP_NOP);
    p.emit(at(0), OP_STOREI, 3, 5);
    p.emit(at(0), OP_CALL);
    p.emit(at(0), OP_CEXPRI, 1, 0, 7);
    p.emit(at(0), OP_PUSH, -1234567890);
    std::ostringstream out;
    out << p;
    const std::string text = out.str();
    // Twelve one-word nops put storeI at 12, and its three words put call at 15. With tab stops
    // every 8 columns, the 11 characters before storeI need two tabs to reach column 24, while the
    // 7 before call need three.
    EXPECT_NE(std::string::npos, text.find("12: 21 3 5 \t\tstoreI 3 5\n"));
    EXPECT_NE(std::string::npos, text.find("15: 37 \t\t\tcall \n"));
    EXPECT_NE(std::string::npos, text.find("16: 32 1 0 7 \t\tcexpri 1 0 7\n"));
    EXPECT_NE(std::string::npos, text.find("0: 40 \t\t\tnop\n"));
    std::ostringstream wide;
    Program q(b.system.get());
    for (int k = 0; k < 100000; ++k) q.emit(at(0), OP_NOP);
    q.emit(at(0), OP_CEXPRI, 100000, 100000, -1000000000);
    wide << q;
    // Here the text before the mnemonic is 37 characters, already past column 24, and one tab
    // still separates the two.
    EXPECT_NE(std::string::npos, wide.str().find("100000: 32 100000 100000 -1000000000 \tcexpri"));
}
