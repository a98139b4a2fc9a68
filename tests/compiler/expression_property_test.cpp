// Compiled bytecode against a direct interpreter of the model expression:
// random integer expressions over three variables, compiled once and run on
// many valuations, must give the oracle's value or fail with its message.
#include "compiled_model.h"

#include <climits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "lang/read/model_loading.h"

using namespace compilertest;
using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// Generates expression texts from a fixed seed, loads each one, and hands the same typed
// expression to the compiler and to a small recursive evaluator. Both results are reduced to an
// Outcome, which holds either a value or a fault message, and the two are compared. The check runs
// with the optimiser on and off. An operator added to the generator also needs a case in
// Oracle::eval, since an unknown kind throws there.
struct Outcome {
    // Stays empty when evaluation faulted; in turn, fault is the empty string when a value was
    // produced.
    std::optional<int32_t> value;
    std::string fault;
};

// Keeps the low 32 bits, going through unsigned types to reduce modulo 2^32: 2147483647 + 1 comes
// out as -2147483648.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Evaluates the typed model expression with the variables' values; faults as
// the interpreter names them. Operands are evaluated left to right, with the
// short cuts of &&, || and ?:.
class Oracle {
public:
    explicit Oracle(std::map<std::string, int32_t> values) : values(std::move(values)) {}

    int32_t eval(const expression_t& e)
    {
        // Both operands go into locals first because C++ leaves the order of function arguments
        // open; if both sides fault, the left one's message must win. Operators that may skip an
        // operand do not use this helper.
        auto bin = [&](auto f) {
            int32_t a = eval(e[0]);
            int32_t b = eval(e[1]);
            return f(a, b);
        };
        switch (e.getKind()) {
        case CONSTANT: return e.getValue();
        case IDENTIFIER: return values.at(e.getSymbol().getName());
        // The parameters are 64 bits wide, so sums, differences and products of two 32-bit values
        // cannot overflow before wrap cuts them down.
        case PLUS: return bin([](int64_t a, int64_t b) { return wrap(a + b); });
        case MINUS: return bin([](int64_t a, int64_t b) { return wrap(a - b); });
        case MULT: return bin([](int64_t a, int64_t b) { return wrap(a * b); });
        case DIV:
            return bin([this](int32_t a, int32_t b) {
                if (b == 0) fail("Division by zero");
                // Dividing the smallest int32_t by -1 overflows in C++, so that divisor is handled
                // as a negation in 64 bits; the remainder below has the same special case and
                // gives 0.
                return b == -1 ? wrap(-int64_t(a)) : a / b;
            });
        case MOD:
            return bin([this](int32_t a, int32_t b) {
                if (b == 0) fail("Division by zero");
                return b == -1 ? 0 : a % b;
            });
        case BIT_AND: return bin([](int32_t a, int32_t b) { return a & b; });
        case BIT_OR: return bin([](int32_t a, int32_t b) { return a | b; });
        case BIT_XOR: return bin([](int32_t a, int32_t b) { return a ^ b; });
        case BIT_LSHIFT:
            return bin([this](int32_t a, int32_t b) {
                if (b < 0) fail("Left shift count is negative");
                // The shift is done unsigned so that a negative left operand is no problem, and
                // the count is taken modulo 32: a count of 33 shifts by 1.
                return wrap(int64_t(uint32_t(a) << (b & 31)));
            });
        case BIT_RSHIFT:
            return bin([this](int32_t a, int32_t b) {
                if (b < 0) fail("Right shift count is negative");
                return a >> (b & 31);
            });
        case MIN: return bin([](int32_t a, int32_t b) { return std::min(a, b); });
        case MAX: return bin([](int32_t a, int32_t b) { return std::max(a, b); });
        case LT: return bin([](int32_t a, int32_t b) { return int32_t(a < b); });
        case LE: return bin([](int32_t a, int32_t b) { return int32_t(a <= b); });
        case EQ: return bin([](int32_t a, int32_t b) { return int32_t(a == b); });
        case NEQ: return bin([](int32_t a, int32_t b) { return int32_t(a != b); });
        case GE: return bin([](int32_t a, int32_t b) { return int32_t(a >= b); });
        case GT: return bin([](int32_t a, int32_t b) { return int32_t(a > b); });
        // The operators of C++ itself supply the short cut: in 0 && (1 / 0) the division is never
        // reached, so the result is 0 without a fault.
        case AND: return eval(e[0]) != 0 && eval(e[1]) != 0;
        case OR: return eval(e[0]) != 0 || eval(e[1]) != 0;
        case NOT: return eval(e[0]) == 0;
        case UNARY_MINUS: return wrap(-int64_t(eval(e[0])));
        case INLINEIF: return eval(e[0]) != 0 ? eval(e[1]) : eval(e[2]);
        // Not a Fault, so run does not catch it and an unhandled kind stops the test instead of
        // passing for an evaluation error.
        default: throw std::logic_error("oracle: unexpected kind " + std::to_string(e.getKind()));
        }
    }

    Outcome run(const expression_t& e)
    {
        Outcome out;
        try {
            // A fault leaves eval before the assignment takes place, so value remains empty.
            out.value = eval(e);
        } catch (const Fault& f) {
            out.fault = f.message;
        }
        return out;
    }

private:
    struct Fault {
        std::string message;
    };
    [[noreturn]] void fail(const char* message) { throw Fault{message}; }
    std::map<std::string, int32_t> values;
};

// Random fully parenthesised expressions over a, b, c and small constants.
class Generator {
public:
    // The seed fixes the sequence of draws, so a failing expression comes up again when the same
    // build is rerun.
    explicit Generator(uint32_t seed) : random(seed) {}

    // Depth falls by one per level and a leaf is forced at 0, which bounds the recursion; above
    // that, one draw in four stops early.
    std::string expression(int depth)
    {
        if (depth == 0 || pick(4) == 0)
            return leaf();
        static const char* const binary[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "&&",
                                             "||", "<?", ">?", "<", "<=", "==", "!=", ">=", ">"};
        // Cases 0 to 2 take one draw in eight each; the remaining five make a binary operator the
        // usual result.
        switch (pick(8)) {
        case 0: return "(!" + expression(depth - 1) + ")";
        // The space matters: a negative constant such as -4 directly after the sign would read as
        // the decrement operator.
        case 1: return "(- " + expression(depth - 1) + ")";
        case 2:
            return "(" + expression(depth - 1) + " ? " + expression(depth - 1) + " : " + expression(depth - 1) +
                   ")";
        default: {
            std::string op = binary[pick(sizeof binary / sizeof *binary)];
            return "(" + expression(depth - 1) + " " + op + " " + expression(depth - 1) + ")";
        }
        }
    }

    // Gives -20 to 20, the declared range of a, b and c in the model under test.
    int32_t value() { return static_cast<int32_t>(pick(41)) - 20; }

private:
    std::string leaf()
    {
        switch (pick(5)) {
        case 0: return "a";
        case 1: return "b";
        case 2: return "c";
        // Constants run from -4 to 8, so zero divisors and negative shift counts turn up and the
        // fault paths are exercised too.
        default: return std::to_string(static_cast<int32_t>(pick(13)) - 4);
        }
    }
    // The distribution includes both ends, hence n - 1. n must be at least 1, as 0 would wrap to
    // the largest uint32_t.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    std::mt19937 random;
};

void checkAgainstOracle(bool optimiser)
{
    const bool saved = Program::isOptimiserEnabled();
    // Set before the model and the expressions are compiled, so that all compilation below happens
    // under the chosen setting.
    Program::setOptimiserEnabled(optimiser);
    Compiled c(edgeModel("int[-20,20] a, b, c;", "guard a > 0;"));
    ASSERT_FALSE(c.failed) << describe(c);
    // Different seeds make the two runs try different expressions.
    Generator generate(optimiser ? 7u : 11u);
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text = generate.expression(4);
        expression_t expr = loadExpression(text.c_str(), c.model.get(), true);
        ASSERT_FALSE(expr.empty()) << text;
        ASSERT_TRUE(c.model.ok()) << text << "\n" << c.model.errors();
        // Compiled outside the valuation loop, so the same code runs on eight states and must not
        // depend on what an earlier run left behind.
        base::Pointer<Expression> compiled = c.compiler->compileExpression(expr);
        for (int valuation = 0; valuation < 8; ++valuation) {
            ValuationState state(c.system.get());
            std::map<std::string, int32_t> values;
            for (const char* name : {"a", "b", "c"}) {
                // The same number goes to the oracle's map and to the state; the two sides share
                // no other input.
                values[name] = generate.value();
                state.set(name, values[name]);
            }
            Outcome expected = Oracle(values).run(expr);
            Outcome actual;
            try {
                actual.value = compiled->evaluate(&state);
            } catch (const CannotEvaluateExpression& e) {
                actual.fault = e.what();
            }
            std::string where = text + " with a=" + std::to_string(values["a"]) + " b=" +
                                std::to_string(values["b"]) + " c=" + std::to_string(values["c"]);
            // Faults are compared first so that a mismatch shows its message. When both sides
            // faulted, the two empty values below compare equal.
            ASSERT_EQ(expected.fault, actual.fault) << where;
            ASSERT_EQ(expected.value, actual.value) << where;
            ++checked;
        }
    }
    Program::setOptimiserEnabled(saved);
    // 300 expressions times 8 valuations; the total shows that no round was passed over.
    EXPECT_EQ(checked, 2400);
}

} // namespace

TEST(CompiledExpressions, AgreeWithDirectEvaluation) { checkAgainstOracle(true); }

TEST(CompiledExpressions, AgreeWithDirectEvaluationWithoutOptimiser) { checkAgainstOracle(false); }
