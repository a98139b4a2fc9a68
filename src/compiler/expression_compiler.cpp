// Compilation of data expressions and statements to bytecode: values and
// places, clock tests inside code, calls, quantifiers, compile-time
// evaluation on scratch code, and the compiled expressions with their read
// and write sets.
#include <climits>
#include <cstdio>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "lang/function.h"
#include "model/clock_expression.h"
#include "model/errors.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

const position_t noPosition;

// Negates in unsigned arithmetic, so INT_MIN wraps to itself instead of overflowing a signed int.
int32_t negated(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

// The number of values of [lower, upper] as an array instruction operand.
int32_t countOf(int32_t lower, int32_t upper)
{
    // [0,-1] counts as 0, and the full int range, with 2^32 values, is capped at INT_MAX.
    int64_t count = int64_t(upper) - int64_t(lower) + 1;
    return count < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(count, INT_MAX));
}

void writeCells(std::ostream& out, const VariableSet& cells)
{
    bool first = true;
    for (uint32_t cell : cells) {
        out << (first ? "" : ",") << cell;
        first = false;
    }
}

// Restores the code, the optimiser window and the cell count after a
// compile-time evaluation, whether or not it succeeded.
class Scratch {
public:
    // Both marks are taken before anything is emitted, so the destructor can return to exactly
    // this point. Evaluations may nest while outer code is half emitted, so an inner Scratch must
    // end before the outer one.
    Scratch(Program& program, System& system, bool keepCells = false)
        : program(program), system(system), address(program.beginScratch()),
          cells(system.getVariableCount()), keepCells(keepCells)
    {
    }
    ~Scratch()
    {
        program.discardScratch(address);
        if (!keepCells)
            system.eraseVariablesFrom(cells);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t start() const { return address; }
    // Keeps the cells laid out during the evaluation; the scratch code is discarded regardless.
    void keep() { keepCells = true; }

private:
    Program& program;
    System& system;
    uint32_t address;
    size_t cells;
    bool keepCells;
};

// A fault without a place in the model text is put at the expression evaluated.
[[noreturn]] void rethrowAt(const CannotEvaluateExpression& e, const expression_t& expr)
{
    // An end before the start marks a missing position. The bare throw below needs a handler to be
    // active, so call this from within a catch block.
    position_t p = e.getPosition();
    if (p.end < p.start && !expr.empty())
        throw CannotEvaluateExpression(e.what(), expr.getPosition());
    throw;
}

} // namespace

// ---------------------------------------------------------------------------
// Values and places

Symbol* Compiler::emitExpression(const expression_t& expr)
{
    if (expr.empty())
        throw Bug("$Cannot_build_expression");
    const kind_t kind = expr.getKind();
    const position_t& pos = expr.getPosition();
    const type_t type = expr.getType();

    // The logical operators and quantifiers are handled before the clock guard test below, because
    // a conjunction of clock guards can itself be a guard and emitClockComparison accepts plain
    // comparisons alone.
    switch (kind) {
    case AND: {
        emitValue(expr[0]);
        // The jump consumes the copy. If the left side is 0, the original 0 stays as the result
        // and the right side is skipped; otherwise AND combines both.
        program->emit(pos, OP_COPY);
        int32_t jump = emitJump(pos, OP_JMPZ);
        emitValue(expr[1]);
        program->emit(pos, OP_AND);
        patchJump(jump, static_cast<int32_t>(program->markLabel()));
        return nullptr;
    }
    case OR: {
        emitValue(expr[0]);
        // Computed as NOT (NOT a AND NOT b) so that JMPZ can do the short circuit. With a = 1 the
        // stack holds 0 at the jump, the right side is skipped and the final NOT gives 1.
        program->emit(pos, OP_NOT);
        program->emit(pos, OP_COPY);
        int32_t jump = emitJump(pos, OP_JMPZ);
        emitValue(expr[1]);
        program->emit(pos, OP_NOT);
        program->emit(pos, OP_AND);
        patchJump(jump, static_cast<int32_t>(program->markLabel()));
        program->emit(pos, OP_NOT);
        return nullptr;
    }
    case FORALL:
    case EXISTS:
    case SUM:
        emitQuantifier(expr);
        return nullptr;
    default:
        break;
    }

    if (type.getKind() == INVARIANT_WR && kind == EQ) {
        // A rate equation constrains nothing when it is tested.
        program->emit(pos, OP_PUSH, 1);
        return nullptr;
    }
    if (type.isGuard() && !type.isIntegral()) {
        emitClockComparison(expr);
        return nullptr;
    }

    switch (kind) {
    case PLUS:
        emitValue(expr[0]);
        emitValue(expr[1]);
        program->emit(pos, OP_PLUS);
        return nullptr;
    case MINUS:
        emitValue(expr[0]);
        emitValue(expr[1]);
        // Subtraction is done by adding the negated right operand.
        program->emit(pos, OP_UMINUS);
        program->emit(pos, OP_PLUS);
        return nullptr;
    case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR: case BIT_LSHIFT: case BIT_RSHIFT:
    case MIN: case MAX: case LT: case LE: {
        emitValue(expr[0]);
        emitValue(expr[1]);
        op_t op = OP_NOP;
        switch (kind) {
        case MULT: op = OP_MULT; break;
        case DIV: op = OP_DIV; break;
        case MOD: op = OP_MOD; break;
        case BIT_AND: op = OP_BAND; break;
        case BIT_OR: op = OP_BOR; break;
        case BIT_XOR: op = OP_BXOR; break;
        case BIT_LSHIFT: op = OP_BLSH; break;
        case BIT_RSHIFT: op = OP_BRSH; break;
        case MIN: op = OP_MIN; break;
        case MAX: op = OP_MAX; break;
        case LT: op = OP_LT; break;
        default: op = OP_LE; break;
        }
        program->emit(pos, op);
        return nullptr;
    }
    case GE:
    case GT:
        emitValue(expr[0]);
        emitValue(expr[1]);
        // a >= b is emitted as NOT (a < b), and a > b as NOT (a <= b).
        program->emit(pos, kind == GE ? OP_LT : OP_LE);
        program->emit(pos, OP_NOT);
        return nullptr;
    case EQ:
    case NEQ: {
        type_t left = expr[0].getType();
        if (left.isIntegral() || left.is(SCALAR)) {
            emitValue(expr[0]);
            emitValue(expr[1]);
            program->emit(pos, OP_EQ);
        } else {
            // Records and arrays are compared in place through two addresses, over the cell count
            // of the left side's layout.
            Symbol* s = emitReference(expr[0]);
            emitReference(expr[1]);
            program->emit(pos, OP_COMPAREN, s->size);
        }
        if (kind == NEQ)
            program->emit(pos, OP_NOT);
        return nullptr;
    }
    case NOT:
        emitValue(expr[0]);
        program->emit(pos, OP_NOT);
        return nullptr;
    case UNARY_MINUS:
        emitValue(expr[0]);
        program->emit(pos, OP_UMINUS);
        return nullptr;
    case CONSTANT:
        program->emit(pos, OP_PUSH, expr.getValue());
        return nullptr;
    case IDENTIFIER: {
        Symbol* s = scope ? scope->lookup(expr.getSymbol()) : nullptr;
        if (!s)
            throw Bug(boost::format("No layout for %1%") % expr.toString());
        program->emit(pos, OP_PUSH, s->getAbsoluteOffset());
        // The symbol's cell holds an address, so one load reaches the target, and from there on
        // the target's layout applies.
        if (s->isReference) {
            program->emit(pos, OP_LOAD);
            s = s->first();
        }
        return s;
    }
    case ARRAY: {
        Symbol* s = emitReference(expr[0]);
        emitValue(expr[1]);
        // The index is made zero based and checked against the element count. With bounds 2..5,
        // index 4 becomes 2 out of 4; the element size is the operand that scales it to cells.
        program->emit(pos, OP_PUSH, negated(s->lower));
        program->emit(pos, OP_PLUS);
        Symbol* element = s->first();
        if (!element)
            throw Bug("Array without element layout");
        program->emit(pos, OP_ARRAY, countOf(s->lower, s->upper), element->size);
        return element;
    }
    case DOT: {
        Symbol* s = emitReference(expr[0]);
        Symbol* field = s->findChild(expr.getIndex());
        if (!field)
            throw Bug("Record without field layout");
        program->emit(pos, OP_PUSH, field->offset);
        program->emit(pos, OP_PLUS);
        if (field->isReference) {
            program->emit(pos, OP_LOAD);
            field = field->first();
        }
        return field;
    }
    case POSTINCREMENT:
    case POSTDECREMENT:
        // With the variable at 5, the stack goes from the address to 5 and the address, then to 5,
        // the address and 6. STORE writes 6 and leaves the address, POP drops it, and the old
        // value 5 remains as the result.
        emitReference(expr[0]);
        program->emit(pos, OP_COPY);
        program->emit(pos, OP_LOAD);
        program->emit(pos, OP_SWAP);
        program->emit(pos, OP_COPY);
        program->emit(pos, OP_LOAD);
        program->emit(pos, OP_PUSH, kind == POSTINCREMENT ? 1 : -1);
        program->emit(pos, OP_PLUS);
        program->emit(pos, OP_STORE);
        program->emit(pos, OP_POP);
        return nullptr;
    case PREINCREMENT:
    case PREDECREMENT: {
        // STORE leaves the address on the stack, so the result is the variable itself and can be
        // used as a place again.
        Symbol* s = emitReference(expr[0]);
        program->emit(pos, OP_COPY);
        program->emit(pos, OP_LOAD);
        program->emit(pos, OP_PUSH, kind == PREINCREMENT ? 1 : -1);
        program->emit(pos, OP_PLUS);
        program->emit(pos, OP_STORE);
        return s;
    }
    case ASSIGN: {
        Symbol* s = emitReference(expr[0]);
        type_t target = expr[0].getType();
        if (target.is(INT) || target.is(SCALAR) || target.is(CLOCK)) {
            emitValue(expr[1]);
            program->emit(pos, OP_STORE);
        } else if (target.is(BOOL)) {
            emitValue(expr[1]);
            if (type.is(BOOL)) {
                // Two negations map any nonzero value to 1: 4 becomes 0 and then 1.
                program->emit(pos, OP_NOT);
                program->emit(pos, OP_NOT);
            }
            program->emit(pos, OP_STORE);
        } else if (target.is(RECORD) || target.is(ARRAY)) {
            // The right side is either a place, copied from its address, or a run of values
            // already on the stack, such as a list. The size comes from the target's layout.
            Symbol* source = emitExpression(expr[1]);
            program->emit(pos, source ? OP_ASSIGNN : OP_STOREN, s->size);
        } else {
            throw Bug("Not supported");
        }
        return s;
    }
    case ASSPLUS:
    case ASSMINUS: {
        Symbol* s = emitReference(expr[0]);
        emitValue(expr[1]);
        if (kind == ASSMINUS)
            program->emit(pos, OP_UMINUS);
        program->emit(pos, OP_INCREMENT);
        return s;
    }
    case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT:
    case ASSRSHIFT: {
        Symbol* s = emitReference(expr[0]);
        // The address is duplicated because the load consumes one copy and the final STORE needs
        // the other. Reading the old value first keeps it as the left operand: x /= 2 computes x /
        // 2.
        program->emit(pos, OP_COPY);
        program->emit(pos, OP_LOAD);
        emitValue(expr[1]);
        op_t op = OP_NOP;
        switch (kind) {
        case ASSDIV: op = OP_DIV; break;
        case ASSMOD: op = OP_MOD; break;
        case ASSMULT: op = OP_MULT; break;
        case ASSAND: op = OP_BAND; break;
        case ASSOR: op = OP_BOR; break;
        case ASSXOR: op = OP_BXOR; break;
        case ASSLSHIFT: op = OP_BLSH; break;
        default: op = OP_BRSH; break;
        }
        program->emit(pos, op);
        if (expr[0].getType().is(BOOL)) {
            program->emit(pos, OP_NOT);
            program->emit(pos, OP_NOT);
        }
        program->emit(pos, OP_STORE);
        return s;
    }
    case LIST: {
        if (type.is(ARRAY)) {
            auto [lower, upper] = type.getArraySize().getRange();
            // An array over 0..2 needs exactly 3 elements. Once this has passed, the elements are
            // pushed in order, and nested lists flatten, so {{1,2},{3,4}} leaves 1,2,3,4.
            int64_t count = int64_t(evaluateConstant(upper)) - int64_t(evaluateConstant(lower)) + 1;
            if (count != int64_t(expr.getSize()))
                throw CompileError("$Wrong_number_of_elements_in_array_initialiser", pos);
        }
        for (uint32_t i = 0; i < expr.getSize(); ++i)
            emitValue(expr[i]);
        return nullptr;
    }
    case INLINEIF: {
        Symbol* result = nullptr;
        emitInlineIf(expr, result);
        return result;
    }
    case COMMA:
        // The left side runs for its effect and its one stack slot is dropped; the right side
        // decides whether the whole expression is a place or a value.
        emitExpression(expr[0]);
        program->emit(pos, OP_POP);
        return emitExpression(expr[1]);
    case SYNC:
        emitValue(expr[0]);
        // The sign tells the two directions apart: channel id 3 gives -3 for SYNC_QUE and 3
        // otherwise.
        if (expr.getSync() == SYNC_QUE)
            program->emit(pos, OP_UMINUS);
        return nullptr;
    case FUNCALL:
        return emitCall(expr);
    default:
        throw Bug("$Cannot_build_expression");
    }
}

// Like emitExpression, but a place is replaced by its contents, so a record of 3 cells ends up as
// 3 stack slots.
void Compiler::emitValue(const expression_t& expr)
{
    if (Symbol* s = emitExpression(expr))
        program->emit(expr.getPosition(), OP_LOADN, s->size);
}

Symbol* Compiler::emitReference(const expression_t& expr)
{
    Symbol* s = emitExpression(expr);
    if (!s)
        throw Bug("Expression does not evaluate to a reference");
    return s;
}

// Emits a jump whose target is not known yet and returns the address of its opcode. The operand 0
// is a placeholder that patchJump overwrites, one word further on.
int32_t Compiler::emitJump(const position_t& position, int32_t opcode)
{
    int32_t address = static_cast<int32_t>(program->size());
    program->emit(position, static_cast<op_t>(opcode), 0);
    return address;
}

void Compiler::patchJump(int32_t jump, int32_t target) { program->patch(static_cast<uint32_t>(jump + 1), target); }

// Pushes x, y and a bound for a test of x - y against that bound. Any of the three may be empty
// and then counts as 0, which is how a comparison with a single clock is expressed.
void Compiler::emitClockTest(const expression_t& x, const expression_t& y, bool negate, const expression_t& c,
                             bool strict)
{
    if (x.empty())
        program->emit(noPosition, OP_PUSH, 0);
    else
        emitValue(x);
    if (y.empty())
        program->emit(noPosition, OP_PUSH, 0);
    else
        emitValue(y);
    if (c.empty()) {
        program->emit(noPosition, OP_PUSH, 0);
    } else {
        emitValue(c);
        if (negate)
            program->emit(noPosition, OP_UMINUS);
    }
    program->emit(noPosition, OP_CEXPR, strict ? 1 : 0);
}

void Compiler::emitClockComparison(const expression_t& expr)
{
    const kind_t kind = expr.getKind();
    if (kind != LT && kind != LE && kind != EQ && kind != GE && kind != GT)
        throw Bug(boost::format("Cannot normalise %1%") % expr.toString());
    // The terms of both sides are gathered so that the comparison reads x - y against c; the flag
    // says which side is being split.
    expression_t x, y, c;
    splitConstraintTerms(x, y, c, expr[0], true);
    splitConstraintTerms(x, y, c, expr[1], false);
    switch (kind) {
    case LT: emitClockTest(x, y, false, c, true); break;
    case LE: emitClockTest(x, y, false, c, false); break;
    // A lower bound is turned into an upper bound by swapping the clocks and negating: x - y > 5
    // becomes y - x < -5.
    case GT: emitClockTest(y, x, true, c, true); break;
    case GE: emitClockTest(y, x, true, c, false); break;
    default:
        // Equality is the conjunction of both bounds, so x == 5 tests x <= 5 and -x <= -5.
        emitClockTest(x, y, false, c, false);
        emitClockTest(y, x, true, c, false);
        program->emit(noPosition, OP_AND);
        break;
    }
}

// The branches may disagree on leaving a place or a value, which is known only once both are
// compiled. If one is a value, the other is loaded too, so both paths meet with the same stack
// shape.
void Compiler::emitInlineIf(const expression_t& expr, Symbol*& result)
{
    const position_t& pos = expr.getPosition();
    emitValue(expr[0]);
    int32_t toElse = emitJump(pos, OP_JMPZ);
    Symbol* thenPlace = emitExpression(expr[1]);
    // Three words are enough for the longest repair, a LOAD followed by a JMP and its target. In
    // the other cases the jump uses the first two and skips the third.
    uint32_t holes = program->emitPlaceholders(pos, 3);
    patchJump(toElse, static_cast<int32_t>(program->markLabel()));
    Symbol* elsePlace = emitExpression(expr[2]);
    if (thenPlace && !elsePlace) {
        // The then branch loads its place and joins the else branch's value.
        program->setOpcode(holes, OP_LOAD);
        program->setOpcode(holes + 1, OP_JMP);
        program->patch(holes + 2, static_cast<int32_t>(program->markLabel()));
        result = nullptr;
    } else if (!thenPlace && elsePlace) {
        program->emit(pos, OP_LOAD);
        // The then branch already has its value, so it jumps past the LOAD just emitted for the
        // else branch.
        program->setOpcode(holes, OP_JMP);
        program->patch(holes + 1, static_cast<int32_t>(program->markLabel()));
        result = nullptr;
    } else {
        program->setOpcode(holes, OP_JMP);
        program->patch(holes + 1, static_cast<int32_t>(program->markLabel()));
        // If both branches are places, the then branch's layout describes the result; if both are
        // values, this is null.
        result = thenPlace;
    }
}

// Evaluates each bound on scratch code. An upper bound below the lower one is returned as it is,
// so callers have to deal with empty ranges themselves.
range_t Compiler::evaluateRange(const type_t& type)
{
    auto [lower, upper] = type.getRange();
    if (lower.empty() || upper.empty())
        throw Bug(boost::format("No range in %1%") % type.toString());
    int32_t lo = evaluateConstant(lower);
    int32_t hi = evaluateConstant(upper);
    return range_t(lo, hi);
}

// Unrolls the quantifier into one copy of the body per value, with the variable replaced by a
// constant. Forall and exists stop at the first instance that decides the result.
void Compiler::emitQuantifier(const expression_t& expr)
{
    const kind_t kind = expr.getKind();
    const position_t& pos = expr.getPosition();
    symbol_t variable = expr[0].getSymbol();
    range_t r = evaluateRange(variable.getType());
    if (r.upper < r.lower) {
        // Over an empty range forall holds, while exists and sum give 0.
        program->emit(pos, OP_PUSH, kind == FORALL ? 1 : 0);
        return;
    }
    reserveInstances(expr, int64_t(r.upper) - int64_t(r.lower) + 1);
    auto body = [&](int64_t i) { return substitute(expr[1], variable, static_cast<int32_t>(i)); };
    if (kind == SUM) {
        program->emit(pos, OP_PUSH, 0);
        for (int64_t i = r.lower; i <= r.upper; ++i) {
            emitValue(body(i));
            program->emit(pos, OP_PLUS);
        }
        return;
    }
    std::vector<int32_t> exits;
    // The last value is left out because the result of its instance is the result of the whole.
    // For forall over 0..2, instances 0 and 1 may jump to the shortcut, and instance 2 simply
    // leaves its value.
    for (int64_t i = r.lower; i < r.upper; ++i) {
        emitValue(body(i));
        // JMPZ leaves on zero, so exists inverts the instance in order to leave when it is true.
        if (kind == EXISTS)
            program->emit(pos, OP_NOT);
        exits.push_back(emitJump(pos, OP_JMPZ));
    }
    emitValue(body(r.upper));
    int32_t toEnd = emitJump(pos, OP_JMP);
    int32_t shortcut = static_cast<int32_t>(program->markLabel());
    // The exit jumps have consumed the deciding value, so the result is pushed here. The normal
    // path jumps over this push.
    program->emit(pos, OP_PUSH, kind == FORALL ? 0 : 1);
    int32_t end = static_cast<int32_t>(program->markLabel());
    for (int32_t jump : exits)
        patchJump(jump, shortcut);
    patchJump(toEnd, end);
}

// Keeps the function's address on the stack while the return cell and the parameters are filled
// through copies of it, and then calls. Exactly one slot is left: the address of the result, or 0
// for a void function.
Symbol* Compiler::emitCall(const expression_t& expr)
{
    const position_t& pos = expr.getPosition();
    Symbol* function = emitReference(expr[0]);
    Symbol* result = function->first();
    if (!result)
        throw Bug("Function without layout");
    const bool isVoid = result->type.is(VOID_TYPE);
    int32_t resultCell = 0;
    if (!isVoid) {
        // Each call site gets result cells of its own. Comparing two record results needs this,
        // because both addresses are pushed before the contents are compared.
        resultCell = static_cast<int32_t>(system->getVariableCount());
        computeSizes(result);
        reserveCells(result);
        declareLocalVariable("return ", result);
        // Stores the address of the result cells in the return cell, one past the function's first
        // cell, where a return statement picks it up.
        program->emit(pos, OP_COPY);
        program->emit(pos, OP_PUSH, 1);
        program->emit(pos, OP_PLUS);
        program->emit(pos, OP_PUSH, resultCell);
        program->emit(pos, OP_STORE);
        program->emit(pos, OP_POP);
    }
    Symbol* parameter = result->following();
    for (uint32_t i = 1; i < expr.getSize(); ++i, parameter = parameter->following()) {
        if (!parameter)
            throw Bug("Call with more arguments than parameters");
        const expression_t& argument = expr[i];
        program->emit(pos, OP_COPY);
        // The offset is added to the function's address, so it counts from the function's first
        // cell.
        program->emit(pos, OP_PUSH, parameter->offset);
        program->emit(pos, OP_PLUS);
        Symbol* place = emitExpression(argument);
        if (!place && parameter->type.is(BOOL) && !argument.getType().is(BOOL)) {
            program->emit(pos, OP_NOT);
            program->emit(pos, OP_NOT);
        }
        if (parameter->isReference && place) {
            program->emit(pos, OP_STORE);
        } else if (parameter->isReference) {
            // A value bound to a reference parameter needs a cell to refer to. The swap puts the
            // cell address below the value: the first STORE fills the cell and leaves its address,
            // and the second puts that address into the parameter.
            StaticVariable* cell = system->addStaticVariable("", INT_MIN, INT_MAX);
            program->emit(pos, OP_PUSH, static_cast<int32_t>(cell->getIndex()));
            program->emit(pos, OP_SWAP);
            program->emit(pos, OP_STORE);
            program->emit(pos, OP_STORE);
        } else if (place) {
            program->emit(pos, OP_ASSIGNN, parameter->size);
        } else {
            program->emit(pos, OP_STORE);
        }
        program->emit(pos, OP_POP);
    }
    program->emit(pos, OP_CALL);
    if (isVoid) {
        // Callers drop one slot after an expression statement, so a void call has to leave
        // something too.
        program->emit(pos, OP_PUSH, 0);
        return nullptr;
    }
    program->emit(pos, OP_PUSH, resultCell);
    return result;
}

// ---------------------------------------------------------------------------
// Compile-time evaluation

int32_t Compiler::evaluateConstant(const expression_t& expr)
{
    if (expr.empty())
        throw Bug("Missing constant expression");
    try {
        Scratch scratch(*program, *system);
        emitValue(expr);
        program->emit(expr.getPosition(), OP_HALT);
        int32_t top = program->execute(nullptr, static_cast<int32_t>(scratch.start()));
        // Slots are numbered from 1, so a top of 0 means that nothing was left.
        return top == 0 ? 0 : program->stackValue(top);
    } catch (const CannotEvaluateExpression& e) {
        rethrowAt(e, expr);
    }
}

void Compiler::evaluateList(std::vector<int32_t>& values, const expression_t& expr)
{
    if (!expr.empty() && expr.getKind() == COMMA) {
        evaluateList(values, expr[0]);
        evaluateList(values, expr[1]);
    } else {
        values.push_back(evaluateConstant(expr));
    }
}

bool Compiler::evaluateInitialiser(const expression_t& expr, std::vector<int32_t>& values, bool isReference)
{
    if (expr.empty())
        throw Bug("Missing initialiser");
    try {
        Scratch scratch(*program, *system);
        Symbol* place = nullptr;
        if (isReference)
            place = emitExpression(expr);
        else
            emitValue(expr);
        program->emit(expr.getPosition(), OP_HALT);
        int32_t top = program->execute(nullptr, static_cast<int32_t>(scratch.start()));
        const bool address = isReference && place;
        // The address may point at cells laid out during this evaluation, so they must outlive the
        // scratch code.
        if (address)
            scratch.keep();
        std::vector<int32_t> slots;
        for (int32_t slot = 1; slot <= top; ++slot)
            slots.push_back(program->stackValue(slot));
        // The results go in front of whatever values already held, in stack order from the bottom
        // up.
        values.insert(values.begin(), slots.begin(), slots.end());
        return address;
    } catch (const CannotEvaluateExpression& e) {
        rethrowAt(e, expr);
    }
}

// Builds nested lists that mirror the layout, for cases where an expression is needed, such as
// locals initialised by emitted code. Array bounds come from the symbol, so it must be sized
// first.
expression_t Compiler::defaultInitialiser(Symbol* s)
{
    const type_t& type = s->type;
    if (type.is(ARRAY)) {
        std::vector<expression_t> elements;
        Symbol* element = s->first();
        int64_t count = int64_t(s->upper) - int64_t(s->lower) + 1;
        for (int64_t i = 0; element && i < count; ++i)
            elements.push_back(defaultInitialiser(element));
        return expression_t::createNary(LIST, elements, position_t(), type_t());
    }
    if (type.is(RECORD)) {
        std::vector<expression_t> fields;
        for (Symbol* field = s->first(); field; field = field->following())
            fields.push_back(defaultInitialiser(field));
        return expression_t::createNary(LIST, fields, position_t(), type_t());
    }
    if ((type.is(INT) || type.is(SCALAR)) && type.is(RANGE)) {
        range_t r = evaluateRange(type);
        return expression_t::createConstant(r.lower <= 0 && 0 <= r.upper ? 0 : r.lower);
    }
    return expression_t::createConstant(0);
}

// Walks the array dimensions and takes the next id at each channel, so a 2 by 3 array starting at
// id 4 yields 4 to 9. The id is passed by reference so that the count carries on across the
// recursion.
void Compiler::enumerateChannels(int32_t& id, const type_t& type, std::vector<int32_t>& ids, std::vector<bool>& bits)
{
    if (type.is(ARRAY)) {
        range_t r = evaluateRange(type.getArraySize());
        for (int64_t i = r.lower; i <= r.upper; ++i)
            enumerateChannels(id, type.getSub(), ids, bits);
        return;
    }
    // An id outside the bitmap is still listed in ids; it just sets no bit.
    if (id >= 0 && size_t(id) < bits.size())
        bits[size_t(id)] = true;
    ids.push_back(id);
    ++id;
}

void Compiler::collectPriorityChannels(const expression_t& expr, std::vector<int32_t>& ids, std::vector<bool>& bits)
{
    // An empty expression is recorded as id 0.
    if (expr.empty()) {
        if (!bits.empty())
            bits[0] = true;
        ids.push_back(0);
        return;
    }
    std::vector<int32_t> denoted;
    evaluateInitialiser(expr, denoted, false);
    if (denoted.empty())
        return;
    // Just the first id is taken from the evaluation; the rest follow by counting through the
    // type, which relies on the ids of an array being consecutive.
    int32_t id = denoted.front();
    enumerateChannels(id, expr.getType(), ids, bits);
}

// ---------------------------------------------------------------------------
// Compiled expressions

base::Pointer<Expression> Compiler::makeExpression(int32_t address, bool isUpdate, const expression_t& expr)
{
    CellSet reads, writes;
    analyser->collectReads(expr, reads);
    analyser->collectWrites(expr, writes);
    // For expressions other than updates, the cells behind places that expr may denote are added
    // to the reads as well.
    if (!isUpdate) {
        PlaceSet places;
        analyser->collectPossibleIndex(expr, places);
        for (const place_t& place : places)
            insertCellIndex(reads, place);
    }
    if (compilerSwitches().compileOnly) {
        std::ostream& out = compilerDumps().expressions;
        // The fields are address, cells read, cells written and source text, as in 12:3,4::a < b
        // when nothing is written.
        out << address << ":";
        writeCells(out, reads);
        out << ":";
        writeCells(out, writes);
        out << ":" << expr.toString() << "\n";
    }
    return program->createExpression(static_cast<uint32_t>(address), reads, writes);
}

base::Pointer<Expression> Compiler::compileExpression(const expression_t& expr)
{
    int32_t address = static_cast<int32_t>(program->markLabel());
    emitValue(expr);
    program->emit(expr.getPosition(), OP_HALT);
    return makeExpression(address, false, expr);
}

// Unlike compileExpression, this does not load a resulting place, since an update is run for its
// effect.
base::Pointer<Expression> Compiler::compileUpdate(const expression_t& expr)
{
    int32_t address = static_cast<int32_t>(program->markLabel());
    emitExpression(expr);
    program->emit(expr.getPosition(), OP_HALT);
    return makeExpression(address, true, expr);
}

base::Pointer<Expression> Compiler::compileSupExpression(const expression_t& expr)
{
    // The cells that expr may denote are narrowed to clocks by the system, and the result is
    // paired with the ordinary compiled expression.
    PlaceSet places;
    analyser->collectPossibleIndex(expr, places);
    CellSet cells;
    for (const place_t& place : places)
        insertCellIndex(cells, place);
    base::Pointer<Expression> clock = compileExpression(expr);
    return new ClockSupExpr(clock, system->selectClocks(cells));
}

void Compiler::compileProgressMeasures(const std::list<progress_t>& measures)
{
    for (const progress_t& measure : measures) {
        System::ProgressMeasure compiled;
        if (!measure.guard.empty())
            compiled.guard = compileExpression(measure.guard);
        compiled.measure = compileExpression(measure.measure);
        system->getProgressMeasures().push_back(compiled);
    }
}

// ---------------------------------------------------------------------------
// Statements

void Compiler::compileLocalInitialiser(Symbol* s, const expression_t& init)
{
    // The address goes below the values, as STOREN expects, and the POP removes what the store
    // leaves behind.
    const position_t& pos = init.getPosition();
    program->emit(pos, OP_PUSH, s->getAbsoluteOffset());
    emitValue(init);
    if (s->type.is(BOOL) && !init.getType().is(BOOL)) {
        program->emit(pos, OP_NOT);
        program->emit(pos, OP_NOT);
    }
    program->emit(pos, OP_STOREN, s->size);
    program->emit(pos, OP_POP);
}

int32_t Compiler::visitExprStatement(ExprStatement* stat)
{
    emitExpression(stat->expr);
    program->emit(stat->expr.getPosition(), OP_POP);
    return 0;
}

int32_t Compiler::visitAssertStatement(AssertStatement* stat)
{
    emitValue(stat->expr);
    program->emit(stat->expr.getPosition(), OP_ASSERT);
    return 0;
}

int32_t Compiler::visitIfStatement(IfStatement* stat)
{
    const position_t& pos = stat->cond.getPosition();
    emitValue(stat->cond);
    // A false condition jumps to the else branch, or just past the statement if there is none.
    int32_t toElse = emitJump(pos, OP_JMPZ);
    stat->trueCase->accept(this);
    if (!stat->falseCase) {
        patchJump(toElse, static_cast<int32_t>(program->markLabel()));
        return 0;
    }
    int32_t toEnd = emitJump(pos, OP_JMP);
    patchJump(toElse, static_cast<int32_t>(program->markLabel()));
    stat->falseCase->accept(this);
    patchJump(toEnd, static_cast<int32_t>(program->markLabel()));
    return 0;
}

int32_t Compiler::visitWhileStatement(WhileStatement* stat)
{
    const position_t& pos = stat->cond.getPosition();
    int32_t top = static_cast<int32_t>(program->markLabel());
    emitValue(stat->cond);
    int32_t toEnd = emitJump(pos, OP_JMPZ);
    stat->stat->accept(this);
    // Going back to top evaluates the condition again before each further pass.
    program->emit(pos, OP_JMP, top);
    patchJump(toEnd, static_cast<int32_t>(program->markLabel()));
    return 0;
}

int32_t Compiler::visitDoWhileStatement(DoWhileStatement* stat)
{
    const position_t& pos = stat->cond.getPosition();
    int32_t top = static_cast<int32_t>(program->markLabel());
    stat->stat->accept(this);
    emitValue(stat->cond);
    // The jump back is taken on zero, so the condition is inverted: the loop repeats while it is
    // true.
    program->emit(pos, OP_NOT);
    program->emit(pos, OP_JMPZ, top);
    return 0;
}

int32_t Compiler::visitForStatement(ForStatement* stat)
{
    const position_t& pos = stat->cond.empty() ? noPosition : stat->cond.getPosition();
    if (!stat->init.empty()) {
        emitExpression(stat->init);
        program->emit(stat->init.getPosition(), OP_POP);
    }
    int32_t top = static_cast<int32_t>(program->markLabel());
    // Stays -1 if there is no condition; the loop then has no exit jump to patch and ends only by
    // leaving from its body.
    int32_t toEnd = -1;
    if (!stat->cond.empty()) {
        emitValue(stat->cond);
        toEnd = emitJump(pos, OP_JMPZ);
    }
    stat->stat->accept(this);
    if (!stat->step.empty()) {
        emitExpression(stat->step);
        program->emit(stat->step.getPosition(), OP_POP);
    }
    program->emit(pos, OP_JMP, top);
    if (toEnd >= 0)
        patchJump(toEnd, static_cast<int32_t>(program->markLabel()));
    return 0;
}

int32_t Compiler::visitIterationStatement(IterationStatement* stat)
{
    range_t r = evaluateRange(stat->symbol.getType());
    // An empty range emits nothing, so the body is not even compiled.
    if (r.upper < r.lower)
        return 0;
    Symbol* variable = scope->lookup(stat->symbol);
    if (!variable)
        throw Bug(boost::format("No layout for %1%") % stat->symbol.getName());
    const int32_t cell = variable->getAbsoluteOffset();
    // At the loop top the variable's address is on the stack, left by STORE on entry and by
    // INCREMENT on later passes. The LOAD after the body consumes it, so both paths must keep
    // leaving it there.
    program->emit(noPosition, OP_PUSH, cell);
    program->emit(noPosition, OP_PUSH, r.lower);
    program->emit(noPosition, OP_STORE);
    int32_t top = static_cast<int32_t>(program->markLabel());
    stat->stat->accept(this);
    program->emit(noPosition, OP_LOAD);
    // The test for the last value comes before the increment, so the variable never goes past its
    // upper bound. For 0..2 the sums are -2, -1 and 0, and the zero leaves the loop after the
    // third pass.
    program->emit(noPosition, OP_PUSH, negated(r.upper));
    program->emit(noPosition, OP_PLUS);
    int32_t toEnd = emitJump(noPosition, OP_JMPZ);
    program->emit(noPosition, OP_PUSH, cell);
    program->emit(noPosition, OP_PUSH, 1);
    program->emit(noPosition, OP_INCREMENT);
    program->emit(noPosition, OP_JMP, top);
    patchJump(toEnd, static_cast<int32_t>(program->markLabel()));
    return 0;
}

int32_t Compiler::visitBlockStatement(BlockStatement* block)
{
    if (!block->frame.isNull()) {
        for (uint32_t i = 0; i < block->frame.getSize(); ++i) {
            symbol_t symbol = block->frame[i];
            Symbol* s = scope->lookup(symbol);
            if (!s)
                continue;
            if (!s->hasValue)
                continue;
            // Emitted as code, so locals are set again each time the block is entered, including
            // those that have just a default value.
            compileLocalInitialiser(s, s->value.empty() ? defaultInitialiser(s) : s->value);
        }
    }
    for (Statement* stat : *block)
        stat->accept(this);
    return 0;
}

int32_t Compiler::visitReturnStatement(ReturnStatement* stat)
{
    if (!stat->value.empty()) {
        const position_t& pos = stat->value.getPosition();
        // Fetches the result address that emitCall stored in the return cell, so the value is
        // written straight into the cells of the calling site.
        program->emit(pos, OP_LID, scope->returnCell);
        Symbol* place = emitExpression(stat->value);
        if (place)
            program->emit(pos, OP_ASSIGNN, place->size);
        else
            program->emit(pos, OP_STORE);
    }
    program->emit(noPosition, OP_RETURN);
    return 0;
}
