// The peephole optimiser of the emitter: after each emission the newest
// instructions of the window (never spanning a label) are rewritten by a fixed
// list of rules. Folds that would fault at run time are left to the run. An
// instruction that replaces several carries the span of the first of them,
// and one rewritten in place keeps its own.

#include <climits>

#include "dbm/bound.h"
#include "model/errors.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"

// Addition and multiplication go through uint32_t so that they wrap like L_PLUS and L_MULT instead
// of overflowing a signed int. The cases must match isFoldable, which rewriteThreeNewest asks
// first; another opcode throws Bug.
bool Program::foldConstants(op_t op, int32_t a, int32_t b, int32_t& result) const
{
    switch (op) {
    case OP_PLUS: result = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); return true;
    case OP_MULT: result = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); return true;
    case OP_BAND: result = a & b; return true;
    case OP_BOR: result = a | b; return true;
    case OP_BXOR: result = a ^ b; return true;
    case OP_AND: result = (a != 0 && b != 0) ? 1 : 0; return true;
    case OP_LT: result = a < b ? 1 : 0; return true;
    case OP_LE: result = a <= b ? 1 : 0; return true;
    case OP_EQ: result = a == b ? 1 : 0; return true;
    case OP_MIN: result = a < b ? a : b; return true;
    case OP_MAX: result = a > b ? a : b; return true;
    default: throw Bug("Unexpected operator");
    }
}

namespace {

// Division, modulo and the shifts are absent because a zero divisor or a negative count faults:
// push 7, push 0, div stays as it is and fails when it is run.
bool isFoldable(op_t op)
{
    switch (op) {
    case OP_PLUS:
    case OP_MULT:
    case OP_BAND:
    case OP_BOR:
    case OP_BXOR:
    case OP_AND:
    case OP_LT:
    case OP_LE:
    case OP_EQ:
    case OP_MIN:
    case OP_MAX: return true;
    default: return false;
    }
}

// These operators leave exactly 0 or 1, which is what makes a double negation after them
// redundant. For a value such as 5, two nots give 1, not 5.
bool isBoolean(op_t op) { return op == OP_AND || op == OP_LT || op == OP_LE || op == OP_EQ || op == OP_NOT; }

} // namespace

// The size tests keep newest(n) inside the window. One rule is applied per call; rules whose
// result may match again call optimise themselves or go through emit, which does.
void Program::optimise()
{
    // The rules over the newest four instructions first, then three, two and one.
    const size_t w = window.size();
    if (w >= 4 && rewriteFourNewest())
        return;
    if (w >= 3 && rewriteThreeNewest())
        return;
    if (w >= 2 && rewriteTwoNewest())
        return;
    if (w >= 1)
        rewriteNewest();
}

// push i, push j, push c, cexpr: one clock test with its constant inline.
bool Program::rewriteFourNewest()
{
    const uint32_t i4 = newest(4), i3 = newest(3), i2 = newest(2), i1 = newest(1);
    if (opcodeAt(i4) == OP_PUSH && opcodeAt(i3) == OP_PUSH && opcodeAt(i2) == OP_PUSH &&
        opcodeAt(i1) == OP_CEXPR) {
        const int32_t i = operand(i4, 0), j = operand(i3, 0), c = operand(i2, 0), s = operand(i1, 0);
        // A constant out of range stays on the stack so that L_CEXPR reports it at run time.
        // Otherwise the raw bound is built here: c = 5 gives 11 for s == 0 and 10 for any other s.
        if (dbm_constant_in_range(c)) {
            const ORVA::position_t position = positions[i4];
            truncate(i4);
            emit(position, OP_CEXPRI, i, j, 2 * c + (s == 0 ? 1 : 0));
            return true;
        }
    }
    return false;
}

// Constant operators, swapped pushes, doubled negations and constant stores.
bool Program::rewriteThreeNewest()
{
    const uint32_t i3 = newest(3), i2 = newest(2), i1 = newest(1);
    const op_t o3 = opcodeAt(i3), o2 = opcodeAt(i2), o1 = opcodeAt(i1);
    if (o3 == OP_PUSH && o2 == OP_PUSH && isFoldable(o1)) {
        int32_t result;
        if (foldConstants(o1, operand(i3, 0), operand(i2, 0), result)) {
            // The first push takes the result and the other two instructions go: push 3, push 4,
            // plus becomes push 7.
            code[i3 + 1] = result;
            truncate(i2);
            optimise();
            return true;
        }
    }
    // Both instructions are two words long, so they can trade places without moving any address
    // held in the window. Their positions move with them.
    if ((o3 == OP_PUSH || o3 == OP_LID) && (o2 == OP_PUSH || o2 == OP_LID) && o1 == OP_SWAP) {
        truncate(i1);
        std::swap(code[i3], code[i2]);
        std::swap(code[i3 + 1], code[i2 + 1]);
        std::swap(positions[i3], positions[i2]);
        std::swap(positions[i3 + 1], positions[i2 + 1]);
        optimise();
        return true;
    }
    if (isBoolean(o3) && o2 == OP_NOT && o1 == OP_NOT) {
        truncate(i2);
        return true;
    }
    if (o3 == OP_PUSH && o2 == OP_PUSH && o1 == OP_STORE) {
        const int32_t a = operand(i3, 0), v = operand(i2, 0);
        // The position is copied before truncate shortens the vector it lives in. Like store,
        // storeI leaves the address a on top of the stack.
        const ORVA::position_t position = positions[i3];
        truncate(i3);
        emit(position, OP_STOREI, a, v);
        return true;
    }
    return false;
}

// Loads of constants, constant unary operators and neutral operands, copies,
// constant array indices and fused store-pop pairs.
bool Program::rewriteTwoNewest()
{
    const uint32_t i2 = newest(2), i1 = newest(1);
    const op_t o2 = opcodeAt(i2), o1 = opcodeAt(i1);
    if (o2 == OP_PUSH && o1 == OP_LOAD) {
        // Push and lid both take one operand, so k stays where it is. The optimise call that
        // follows lets rewriteNewest turn the lid of a constant variable into a push.
        setOpcode(i2, OP_LID);
        truncate(i1);
        optimise();
        return true;
    }
    if (o2 == OP_PUSH && (o1 == OP_UMINUS || o1 == OP_NOT)) {
        const int32_t k = operand(i2, 0);
        {
            // Negating INT32_MIN wraps to INT32_MIN, as in L_UMINUS.
            code[i2 + 1] = o1 == OP_UMINUS ? static_cast<int32_t>(0u - static_cast<uint32_t>(k)) : (k == 0 ? 1 : 0);
            truncate(i1);
            optimise();
            return true;
        }
    }
    if (o2 == OP_PUSH && operand(i2, 0) == 0 && o1 == OP_PLUS) {
        truncate(i2);
        return true;
    }
    if (o2 == OP_PUSH && operand(i2, 0) == 1 && o1 == OP_MULT) {
        truncate(i2);
        return true;
    }
    if (o2 == OP_LOAD && o1 == OP_STORE) {
        const ORVA::position_t position = positions[i2];
        truncate(i2);
        emit(position, OP_ASSIGNN, 1);
        return true;
    }
    if (o2 == OP_PUSH && o1 == OP_ARRAY) {
        const int32_t x = operand(i2, 0), n = operand(i1, 0), s = operand(i1, 1);
        int32_t offset;
        // A bad index or an overflowing product leaves the array instruction to L_ARRAY. With base
        // push 10, push 2 and array 5 3 become push 6, plus, which emit then folds to push 16.
        if (0 <= x && x < n && !__builtin_mul_overflow(x, s, &offset)) {
            const ORVA::position_t position = positions[i2];
            truncate(i2);
            emit(position, OP_PUSH, offset);
            emit(position, OP_PLUS);
        }
        return true;
    }
    if (o2 == OP_PUSH && o1 == OP_COPY) {
        const int32_t k = operand(i2, 0);
        const ORVA::position_t position = positions[i1];
        truncate(i1);
        emit(position, OP_PUSH, k);
        return true;
    }
    // With equal counts, the block pushed by loadN is exactly what storeN takes off, and both
    // forms leave the target address on top.
    if (o2 == OP_LOADN && o1 == OP_STOREN && operand(i2, 0) == operand(i1, 0)) {
        setOpcode(i2, OP_ASSIGNN);
        truncate(i1);
        return true;
    }
    if (o2 == OP_STOREI && o1 == OP_POP) {
        setOpcode(i2, OP_STOREIPOP);
        truncate(i1);
        return true;
    }
    return false;
}

// Constant variables read by cell and single-cell block moves.
bool Program::rewriteNewest()
{
    const uint32_t i1 = newest(1);
    const op_t o1 = opcodeAt(i1);
    if (o1 == OP_LID) {
        const int32_t k = operand(i1, 0);
        // The operand of a lid is not checked when it is emitted, so the index is tested before
        // the variable table is read.
        if (system && k >= 0 && static_cast<size_t>(k) < system->getVariableCount() &&
            system->getVariable(static_cast<size_t>(k))->isConstant()) {
            const int32_t value = system->getVariable(static_cast<size_t>(k))->getValue(nullptr);
            const ORVA::position_t position = positions[i1];
            truncate(i1);
            emit(position, OP_PUSH, value);
        }
        return true;
    }
    // The operand word is cut off because load and store take none. A storeN 1 after a load thus
    // becomes store, and the next pass fuses the pair into assignN 1.
    if ((o1 == OP_LOADN || o1 == OP_STOREN) && operand(i1, 0) == 1) {
        setOpcode(i1, o1 == OP_LOADN ? OP_LOAD : OP_STORE);
        truncate(i1 + 1);
        optimise();
        return true;
    }
    return false;
}
