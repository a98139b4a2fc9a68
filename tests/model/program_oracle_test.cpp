// The interpreter against a direct evaluation of random expression trees:
// values, variable writes, and the message and span of every fault, with
// the optimiser on and off. Without the optimiser a fault carries the span of
// the node that raises it; with it, an instruction that replaces several
// carries the span of the first of them, which lies in that node's subtree.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/vm/program.h"
#include "support/model_fixture.h"

using modeltest::SystemBuilder;

namespace {

// The operators grouped under BINARY always evaluate both operands. AND, OR, IF and COMMA have
// kinds of their own because they skip an operand or drop its value.
enum class Kind {
    CONSTANT,
    READ,
    ASSIGN,
    NEGATE,
    NOT,
    BINARY,
    AND,
    OR,
    IF,
    COMMA,
};

// Ids are given in preorder, so a subtree covers the unbroken run id..last. A sum numbered 4 with
// two leaves has ids 4, 5 and 6 and last 6, which lets a span be tested for membership with two
// comparisons.
struct Node {
    Kind kind;
    int32_t value = 0;  // constant, or variable number
    op_t op = OP_PLUS;      // binary operator
    bool greater = false;  // binary comparison written with >= or > (compiled as lt/le then not)
    bool different = false;  // != (compiled as eq then not)
    int32_t id = 0;    // preorder number
    int32_t last = 0;  // the largest id in the node's subtree
    std::vector<std::unique_ptr<Node>> operands;
};

// Thrown by Reference. The node is borrowed from the tree, which must outlive the handling of the
// fault.
struct Fault {
    std::string message;
    const Node* node;
};

// Has to match the number of ranges and cells in the test, because variable numbers index both
// without a check.
constexpr int32_t VARIABLES = 3;

// Draws random trees. Numbering runs on from one tree to the next, so no two nodes from the same
// generator share an id, and a span left from an earlier round cannot pass for one of the current
// tree.
class Generator {
public:
    explicit Generator(uint32_t seed) : random(seed) {}

    std::unique_ptr<Node> make(int depth)
    {
        auto node = std::make_unique<Node>();
        node->id = next++;
        // At depth 0 only leaves are drawn, so make(5) gives at most six levels. Choices 9 to 12
        // all fall to the default, which gives binary operators four chances in thirteen.
        const int choice = depth <= 0 ? pick(0, 1) : pick(0, 12);
        switch (choice) {
        case 0: node->kind = Kind::CONSTANT; node->value = constant(); break;
        case 1: node->kind = Kind::READ; node->value = pick(0, VARIABLES - 1); break;
        case 2:
            node->kind = Kind::ASSIGN;
            node->value = pick(0, VARIABLES - 1);
            node->operands.push_back(make(depth - 1));
            break;
        case 3: node->kind = Kind::NEGATE; node->operands.push_back(make(depth - 1)); break;
        case 4: node->kind = Kind::NOT; node->operands.push_back(make(depth - 1)); break;
        case 5: node->kind = Kind::AND; binary(*node, depth); break;
        case 6: node->kind = Kind::OR; binary(*node, depth); break;
        case 7:
            node->kind = Kind::IF;
            for (int k = 0; k < 3; ++k) node->operands.push_back(make(depth - 1));
            break;
        case 8: node->kind = Kind::COMMA; binary(*node, depth); break;
        default: {
            static const op_t ops[] = {OP_PLUS, OP_MULT, OP_DIV, OP_MOD, OP_BAND, OP_BOR, OP_BXOR, OP_BLSH,
                                       OP_BRSH, OP_MIN, OP_MAX, OP_LT, OP_LE, OP_EQ};
            node->kind = Kind::BINARY;
            // The upper limit must stay one below the number of entries in ops.
            node->op = ops[pick(0, 13)];
            // The two flags are set only for the comparisons they belong to. Emitter adds a NOT
            // whenever it finds either one, so a stray flag on another operator would change its
            // result.
            if (node->op == OP_LT || node->op == OP_LE) node->greater = pick(0, 1) == 1;
            if (node->op == OP_EQ) node->different = pick(0, 1) == 1;
            binary(*node, depth);
        }
        }
        // By now the operands have taken their ids, so next - 1 is the largest in this subtree;
        // for a leaf it equals the node's own id.
        node->last = next - 1;
        return node;
    }

private:
    // Both ends are included. How the distribution maps engine output is left to the standard
    // library, so the same seed can give other trees under another library.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    int32_t constant()
    {
        // One constant in three comes from these edge cases: shift counts around the word size,
        // zero divisors, and the extremes that overflow when negated, added or multiplied.
        static const int32_t special[] = {0, 1, -1, 2, 31, 32, 33, -5, 100, INT32_MAX, INT32_MIN, 65536};
        return pick(0, 2) == 0 ? special[pick(0, 11)] : pick(-20, 20);
    }
    // Two separate statements fix the order, so the left operand gets the lower ids.
    void binary(Node& node, int depth)
    {
        node.operands.push_back(make(depth - 1));
        node.operands.push_back(make(depth - 1));
    }

    std::mt19937 random;
    int32_t next = 1;
};

// Direct evaluation with the interpreter's semantics; a fault is reported
// with the node that raises it.
class Reference {
public:
    // Works directly on the caller's cells, so after eval they hold the expected variable values,
    // including writes made before a fault.
    Reference(std::vector<int32_t>& cells, const std::vector<std::pair<int32_t, int32_t>>& ranges)
        : cells(cells), ranges(ranges) {}

    int32_t eval(const Node& n)
    {
        switch (n.kind) {
        case Kind::CONSTANT: return n.value;
        case Kind::READ: return cells[n.value];
        case Kind::ASSIGN: {
            int32_t v = eval(*n.operands[0]);
            // The check follows the evaluation of the operand and precedes the write. A refused
            // value, such as 2 for a range of 0..1, leaves the cell as it was, while writes inside
            // the operand remain.
            if (v < ranges[n.value].first || v > ranges[n.value].second) throw Fault{"Assignment is out of range", &n};
            return cells[n.value] = v;
        }
        case Kind::NEGATE: {
            int32_t v = eval(*n.operands[0]);
            // Goes through unsigned because negating INT32_MIN overflows a signed int; here it
            // wraps back to INT32_MIN.
            return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
        }
        case Kind::NOT: return eval(*n.operands[0]) == 0 ? 1 : 0;
        // The C++ operator skips the right operand when the left one is zero, and with it that
        // operand's writes and faults. The emitted code has to do the same.
        case Kind::AND: return eval(*n.operands[0]) != 0 && eval(*n.operands[1]) != 0 ? 1 : 0;
        case Kind::OR: return eval(*n.operands[0]) != 0 || eval(*n.operands[1]) != 0 ? 1 : 0;
        case Kind::IF: return eval(*n.operands[0]) != 0 ? eval(*n.operands[1]) : eval(*n.operands[2]);
        case Kind::COMMA: eval(*n.operands[0]); return eval(*n.operands[1]);
        case Kind::BINARY: {
            // Separate statements force left before right. Either operand may assign a variable
            // the other reads, and the first fault must be the one reported.
            const int32_t a = eval(*n.operands[0]);
            const int32_t b = eval(*n.operands[1]);
            // In 64 bits no sum, product or quotient of two 32-bit values overflows. INT32_MIN /
            // -1 gives 2147483648 here, and the cast at the end wraps it to INT32_MIN.
            int64_t r;
            switch (n.op) {
            case OP_PLUS: r = int64_t(a) + b; break;
            case OP_MULT: r = int64_t(a) * b; break;
            case OP_DIV:
                if (b == 0) throw Fault{"Division by zero", &n};
                r = int64_t(a) / b;
                break;
            case OP_MOD:
                if (b == 0) throw Fault{"Division by zero", &n};
                r = int64_t(a) % b;
                break;
            case OP_BAND: r = a & b; break;
            case OP_BOR: r = a | b; break;
            case OP_BXOR: r = a ^ b; break;
            case OP_BLSH:
                if (b < 0) throw Fault{"Left shift count is negative", &n};
                // The count is taken modulo 32, so 33 shifts by 1 and 32 leaves the value
                // unchanged; shifting by the full width would be undefined in C++.
                r = static_cast<int32_t>(static_cast<uint32_t>(a) << (b % 32));
                break;
            case OP_BRSH:
                if (b < 0) throw Fault{"Right shift count is negative", &n};
                r = a >> (b % 32);
                break;
            case OP_MIN: r = std::min(a, b); break;
            case OP_MAX: r = std::max(a, b); break;
            case OP_LT: r = n.greater ? a >= b : a < b; break;
            case OP_LE: r = n.greater ? a > b : a <= b; break;
            default: r = n.different ? a != b : a == b; break;
            }
            return static_cast<int32_t>(static_cast<uint32_t>(r));  // 32-bit wrap-around
        }
        }
        // Each kind returns or throws above; this only closes the path after the switch.
        return 0;
    }

private:
    std::vector<int32_t>& cells;
    const std::vector<std::pair<int32_t, int32_t>>& ranges;
};

// Emits the code the compiler emits for each construct, every instruction at its node's span.
class Emitter {
public:
    Emitter(Program& program, const std::vector<uint32_t>& indices) : p(program), indices(indices) {}

    // Emits code that leaves exactly one value on the stack, which is what lets the cases nest.
    // The span is one id wide, so a fault's start position names a node.
    void value(const Node& n)
    {
        const ORVA::position_t at(n.id, n.id + 1);
        switch (n.kind) {
        case Kind::CONSTANT: p.emit(at, OP_PUSH, n.value); break;
        case Kind::READ:
            p.emit(at, OP_PUSH, static_cast<int32_t>(indices[n.value]));
            p.emit(at, OP_LOADN, 1);
            break;
        case Kind::ASSIGN:
            p.emit(at, OP_PUSH, static_cast<int32_t>(indices[n.value]));
            value(*n.operands[0]);
            // STORE is followed by a load with no new push, so the variable's index stays on the
            // stack and the assignment yields the stored value.
            p.emit(at, OP_STORE);
            p.emit(at, OP_LOADN, 1);
            break;
        case Kind::NEGATE:
            value(*n.operands[0]);
            p.emit(at, OP_UMINUS);
            break;
        case Kind::NOT:
            value(*n.operands[0]);
            p.emit(at, OP_NOT);
            break;
        case Kind::AND: {
            value(*n.operands[0]);
            // The jump consumes the copy. When the left operand is 0, the original 0 remains as
            // the result and the right operand is skipped.
            p.emit(at, OP_COPY);
            const uint32_t jump = p.markLabel();
            p.emit(at, OP_JMPZ, 0);
            value(*n.operands[1]);
            p.emit(at, OP_AND);
            // The jump's operand sits one cell after its opcode. It was emitted as 0 because the
            // target is known only now that the right operand has been emitted.
            p.patch(jump + 1, static_cast<int32_t>(p.markLabel()));
            break;
        }
        case Kind::OR: {
            value(*n.operands[0]);
            // Computes a or b as not (not a and not b). With a = 5 the first NOT gives 0, the jump
            // skips b, and the last NOT turns the 0 into 1.
            p.emit(at, OP_NOT);
            p.emit(at, OP_COPY);
            const uint32_t jump = p.markLabel();
            p.emit(at, OP_JMPZ, 0);
            value(*n.operands[1]);
            p.emit(at, OP_NOT);
            p.emit(at, OP_AND);
            // The target is taken before the last NOT is emitted, so both the jump and the
            // fall-through pass through it.
            p.patch(jump + 1, static_cast<int32_t>(p.markLabel()));
            p.emit(at, OP_NOT);
            break;
        }
        case Kind::IF: {
            value(*n.operands[0]);
            const uint32_t test = p.markLabel();
            p.emit(at, OP_JMPZ, 0);
            value(*n.operands[1]);
            // Reserves the opcode and operand of the jump over the else branch. The test's target
            // is then the cell after them, so a zero condition lands on the else code and not on
            // the jump.
            const uint32_t skip = p.emitPlaceholders(at, 2);
            p.patch(test + 1, static_cast<int32_t>(p.markLabel()));
            value(*n.operands[2]);
            p.setOpcode(skip, OP_JMP);
            p.patch(skip + 1, static_cast<int32_t>(p.markLabel()));
            break;
        }
        case Kind::COMMA:
            value(*n.operands[0]);
            p.emit(at, OP_POP);
            value(*n.operands[1]);
            break;
        case Kind::BINARY:
            value(*n.operands[0]);
            value(*n.operands[1]);
            p.emit(at, n.op);
            // With this NOT, a >= b is computed as not (a < b), and a != b as not (a == b).
            if (n.greater || n.different) p.emit(at, OP_NOT);
            break;
        }
    }

private:
    Program& p;
    const std::vector<uint32_t>& indices;
};

} // namespace

TEST(ProgramOracle, RandomExpressionsAgreeWithDirectEvaluation)
{
    // A narrow range, the full range that no assignment can leave, and a two-valued one.
    const std::vector<std::pair<int32_t, int32_t>> ranges = {{-100, 100}, {INT32_MIN, INT32_MAX}, {0, 1}};
    // The switch is static and affects other programs, so the setting found here is put back after
    // both passes.
    const bool before = Program::isOptimiserEnabled();
    int faults = 0;
    for (bool optimise : {true, false}) {
        Program::setOptimiserEnabled(optimise);
        SystemBuilder b;
        std::vector<uint32_t> indices;
        for (int32_t k = 0; k < VARIABLES; ++k)
            indices.push_back(b.variable("v" + std::to_string(k), ranges[k].first, ranges[k].second)->getIndex());
        b.process("P", {{"A"}});
        b.finish();
        SymbolicState* state = b.system->getInitialState();
        Generator generator(optimise ? 7u : 8u);
        for (int round = 0; round < 3000; ++round) {
            std::unique_ptr<Node> tree = generator.make(5);
            // The starting values lie inside the ranges: -3..3, up to 23749081, and 0 or 1. They
            // are copied to the state before Reference runs, because eval changes cells.
            std::vector<int32_t> cells = {round % 7 - 3, round * 7919, round % 2};
            for (int32_t k = 0; k < VARIABLES; ++k) state->getVariableValues()[k] = cells[k];
            std::string expected;
            int32_t expectedValue = 0;
            const Node* faulting = nullptr;
            try {
                expectedValue = Reference(cells, ranges).eval(*tree);
            } catch (const Fault& f) {
                expected = f.message;
                faulting = f.node;
            }
            // Each round appends to the same program, so an expression is identified by its entry
            // label and ended by its own HALT.
            const uint32_t entry = b.program->markLabel();
            Emitter(*b.program, indices).value(*tree);
            b.program->emit(ORVA::position_t(), OP_HALT);
            base::Pointer<Expression> e = b.program->createExpression(entry, {}, {});
            try {
                const int32_t actual = e->evaluate(state);
                ASSERT_TRUE(expected.empty()) << "round " << round << ": expected the fault " << expected;
                ASSERT_EQ(expectedValue, actual) << "round " << round;
            } catch (const CannotEvaluateExpression& fault) {
                // An unexpected fault fails here, since expected is then empty. That also keeps
                // the checks below from reading faulting while it is null.
                ASSERT_EQ(expected, fault.what()) << "round " << round;
                const ORVA::position_t place = fault.getPosition();
                ASSERT_EQ(place.start + 1, place.end) << "round " << round << ": one node's span";
                if (optimise) {
                    ASSERT_GE(place.start, faulting->id) << "round " << round << ": within the faulting node";
                    ASSERT_LE(place.start, faulting->last) << "round " << round << ": within the faulting node";
                } else {
                    ASSERT_EQ(faulting->id, place.start) << "round " << round << ": at the faulting node";
                }
                ++faults;
            }
            // Runs after a fault as well, so writes made before it must agree too. Cells are read
            // by k while the code uses indices, which requires variables to be numbered in order
            // of creation.
            for (int32_t k = 0; k < VARIABLES; ++k)
                ASSERT_EQ(cells[k], state->getVariableValues()[k]) << "round " << round << " variable " << k;
        }
        SymbolicState::release(state);
    }
    Program::setOptimiserEnabled(before);
    EXPECT_GT(faults, 100);  // the faults were exercised, not only values
}
