/*
 * Builds, stores, lists and runs stack bytecode. Emission appends an opcode word and its operands
 * to the code, keeps a position for every word, raises the stack estimate and lets the optimiser
 * rewrite the tail. An opcode word is not the opcode number but the offset of its handler inside
 * execute, so the constructor has to run execute once to fill the handle tables before anything
 * can be emitted. Expressions made by createExpression share the program's one stack, and a result
 * has to be read before the next run overwrites it.
 */
#include "model/vm/program.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>

#include "model/errors.h"
#include "model/public_state.h"
#include "model/system.h"
#include "model/variable.h"

#if defined(__GNUC__) && !defined(__clang__)
// The handles are offsets between labels of one copy of the interpreter.
#define VELTAR_SINGLE_COPY __attribute__((noinline, noclone))
#else
// Clang does not know the noclone attribute, so noinline stands alone here.
#define VELTAR_SINGLE_COPY __attribute__((noinline))
#endif

namespace {

// Read once at start-up; the variable merely has to exist, whatever its value. The flag is shared
// by all programs and emit looks at it on every emission.
bool optimiserEnabled = std::getenv("VELTAR_DISABLE_OPTIMISER") == nullptr;

// Indexed by op_t, so the order must follow the enum, as must OPERANDS below and the label table
// in execute.
const char* const MNEMONICS[Program::OPCODE_COUNT] = {
    "push", "load", "loadN", "lid", "plus", "mult", "div", "mod", "band", "bor", "bxor",
    "blsh", "brsh", "and", "lt", "le", "eq", "min", "max", "store", "storeN", "storeI",
    "storeIPop", "assignN", "increment", "compareN", "uminus", "not", "copy", "pop", "swap", "cexpr",
    "cexpri", "array", "jmp", "jmpz", "halt", "call ", "return", "assert", "nop",
};

// Each count must equal the number of words the opcode's handler reads through pc; a mismatch
// would make the interpreter dispatch on an operand.
const int32_t OPERANDS[Program::OPCODE_COUNT] = {
    1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    2, 2, 1, 0, 1, 0, 0, 0, 0, 0, 1, 3, 2, 1, 1, 0, 0, 0, 0, 0,
};

// Room kept above twice the stack need, so that the bound test of a call or
// a jump never refuses code that does not recurse.
constexpr int32_t STACK_SLACK = 16;

const char* const STACK_OVERFLOW = "Stack overflow (recursion too deep)";

// One run of the code takes at most this many backward jumps and calls
// together: a loop that never ends, or calls that fan out without end, end
// the evaluation instead of the engine.
constexpr int64_t MAX_STEPS = int64_t(1) << 24;
// The number repeats MAX_STEPS (2 to the power 24) and has to change with it.
const char* const TOO_LONG = "$Evaluation_takes_too_long._Limit_is_16777216_loop_iterations_and_calls.";

// Shared by all programs in the process, so equal constants from different programs become one
// Constant object.
std::map<int32_t, base::Pointer<Constant>>& constantCache()
{
    static std::map<int32_t, base::Pointer<Constant>> cache;
    return cache;
}

} // namespace

int32_t Program::operandCount(op_t opcode)
{
    if (opcode < 0 || opcode >= OPCODE_COUNT) throw Bug("Unsupported operation");
    return OPERANDS[opcode];
}

const char* Program::mnemonic(op_t opcode)
{
    if (opcode < 0 || opcode >= OPCODE_COUNT) throw Bug("Unsupported operation");
    return MNEMONICS[opcode];
}

bool Program::isOptimiserEnabled() { return optimiserEnabled; }

void Program::setOptimiserEnabled(bool enabled) { optimiserEnabled = enabled; }

// The run with a negative start fills handles, lowestHandle and opcodeOfHandle. It must come
// before the first emit, which writes handles into the code.
Program::Program(System* system) : system(system)
{
    stack.reset(new int32_t[stackCapacity]);
    execute(nullptr, -1);
}

void Program::growStack()
{
    // With the initial capacity of 1024, a need of 504 still fits (1008 + 16), while 505
    // reallocates to 4 * 505 + 16 = 2036. Growing to four times the need leaves room for the need
    // to double before the next allocation. The old contents are not copied, so a result left by
    // an earlier run is lost.
    if (2 * static_cast<int64_t>(stackNeed) + STACK_SLACK <= stackCapacity) return;
    int64_t capacity = 4 * static_cast<int64_t>(stackNeed) + STACK_SLACK;
    if (capacity > INT32_MAX) throw std::bad_alloc();
    stack.reset(new int32_t[capacity]);
    stackCapacity = static_cast<int32_t>(capacity);
}

void Program::emit(ORVA::position_t position, op_t opcode, int32_t a, int32_t b, int32_t c)
{
    if (opcode < 0 || opcode >= OPCODE_COUNT) throw Bug("Unsupported operation");
    // The address is recorded before the opcode word is appended, so window entries point at
    // opcode words, not operands.
    window.push_back(size());
    code.push_back(handles[opcode]);
    positions.push_back(position);
    const int32_t operands[3] = {a, b, c};
    for (int32_t k = 0; k < OPERANDS[opcode]; ++k) {
        code.push_back(operands[k]);
        // Operand words repeat the position so that fail can look it up from whichever word of the
        // instruction was read last.
        positions.push_back(position);
    }
    // An upper estimate of the stack depth: instructions that push add to it, and neither pops nor
    // truncate lower it. The sum for loadN saturates at INT32_MAX, which growStack then refuses
    // with bad_alloc.
    switch (opcode) {
    case OP_PUSH:
    case OP_LID:
    case OP_STOREI:
    case OP_CEXPRI:
    case OP_COPY:
    case OP_CALL: ++stackNeed; break;
    case OP_LOADN:
        if (a > 0) stackNeed = a > INT32_MAX - stackNeed ? INT32_MAX : stackNeed + a;
        break;
    default: break;
    }
    growStack();
    // Control does not fall through a halt or return, so what follows is separate code and must
    // not be merged with what came before.
    if (opcode == OP_HALT || opcode == OP_RETURN) {
        window.clear();
        return;
    }
    if (optimiserEnabled) optimise();
}

// Emptying the window keeps later rules from cutting or changing code before the returned address,
// so a jump to it stays valid.
uint32_t Program::markLabel()
{
    window.clear();
    return size();
}

uint32_t Program::emitPlaceholders(ORVA::position_t position, uint32_t n)
{
    window.clear();
    uint32_t first = size();
    // No rule matches OP_NOP, so the placeholders keep their number and addresses until they are
    // overwritten.
    for (uint32_t k = 0; k < n; ++k) emit(position, OP_NOP);
    return first;
}

// The value is stored raw, which suits operands such as jump targets. Opcodes need setOpcode,
// because code words hold handles.
void Program::patch(uint32_t address, int32_t value) { code.at(address) = value; }

// Operand words are left alone: the new opcode must take as many as the old one, or the caller
// must cut the surplus.
void Program::setOpcode(uint32_t address, op_t opcode)
{
    if (opcode < 0 || opcode >= OPCODE_COUNT) throw Bug("Unsupported operation");
    code.at(address) = handles[opcode];
}

// The address must be the start of an instruction, since an operand can happen to equal a handle
// and would then be taken for an opcode. The subtraction is done in 64 bits so that an arbitrary
// word cannot overflow it.
op_t Program::opcodeAt(uint32_t address) const
{
    const int64_t slot = int64_t(code.at(address)) - lowestHandle;
    if (slot < 0 || slot >= int64_t(opcodeOfHandle.size()) || opcodeOfHandle[size_t(slot)] < 0)
        throw Bug("Unsupported operation");
    return static_cast<op_t>(opcodeOfHandle[size_t(slot)]);
}

// Code, positions and window are cut together; a window entry past the end would make the next
// rule read outside the code.
void Program::truncate(uint32_t address)
{
    if (address >= size()) return;
    code.resize(address);
    positions.resize(address);
    while (!window.empty() && window.back() >= address) window.pop_back();
}

uint32_t Program::beginScratch()
{
    // Saved windows form a stack, so scratch sections can nest. The clear is needed because a
    // moved-from vector has no guaranteed contents.
    savedWindows.push_back(std::move(window));
    window.clear();
    return size();
}

void Program::discardScratch(uint32_t address)
{
    // The cut comes before the window is restored, and restored entries at or past the new end are
    // then dropped, in case address lies before the start of the scratch code.
    truncate(address);
    if (savedWindows.empty()) {
        window.clear();
        return;
    }
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
    while (!window.empty() && window.back() >= size()) window.pop_back();
}

base::Pointer<Expression> Program::createExpression(uint32_t address, const VariableSet& reads,
                                                    const VariableSet& writes)
{
    const op_t first = address < size() ? opcodeAt(address) : OP_NOP;
    // Push and lid take two words, so a halt at address + 2 means the whole code is that one
    // instruction. The read and write sets are not used for these two shortcuts.
    if ((first == OP_PUSH || first == OP_LID) && address + 2 < size() && opcodeAt(address + 2) == OP_HALT) {
        const int32_t k = code[address + 1];
        if (first == OP_PUSH) {
            base::Pointer<Constant>& shared = constantCache()[k];
            if (!shared) shared = new Constant(k);
            return base::Pointer<Expression>(shared);
        }
        if (first == OP_LID && k >= 0 && static_cast<size_t>(k) < system->getVariableCount())
            return base::Pointer<Expression>(system->getVariable(static_cast<size_t>(k)));
    }
    return base::Pointer<Expression>(new ProgramExpression(this, address, reads, writes));
}

void Program::fail(const char* message, const int32_t* pc) const
{
    // By the time a handler fails, pc has moved past the last word it read, so the word before pc
    // belongs to the failing instruction. If pc is at the very start, the subtraction wraps to a
    // huge index and the default position is used.
    const size_t word = static_cast<size_t>(pc - code.data()) - 1;
    fail(message, word < positions.size() ? positions[word] : ORVA::position_t());
}

void Program::fail(const char* message, ORVA::position_t position) const
{
    throw CannotEvaluateExpression(message, position);
}

// The top value is cached in top, and sp points to the slot where it would be spilled. After push
// 7 on an empty stack, slot 0 holds the initial 0, top is 7 and sp is at slot 1. Code and stack
// addresses are held in locals, so nothing may emit into this program during a run.
VELTAR_SINGLE_COPY int32_t Program::execute(PublicState* state, int32_t start)
{
    static void* const labels[OPCODE_COUNT] = {
        &&L_PUSH, &&L_LOAD, &&L_LOADN, &&L_LID, &&L_PLUS, &&L_MULT, &&L_DIV, &&L_MOD, &&L_BAND, &&L_BOR,
        &&L_BXOR, &&L_BLSH, &&L_BRSH, &&L_AND, &&L_LT, &&L_LE, &&L_EQ, &&L_MIN, &&L_MAX, &&L_STORE,
        &&L_STOREN, &&L_STOREI, &&L_STOREIPOP, &&L_ASSIGNN, &&L_INCREMENT, &&L_COMPAREN, &&L_UMINUS, &&L_NOT,
        &&L_COPY, &&L_POP, &&L_SWAP, &&L_CEXPR, &&L_CEXPRI, &&L_ARRAY, &&L_JMP, &&L_JMPZ, &&L_HALT, &&L_CALL,
        &&L_RETURN, &&L_ASSERT, &&L_NOP,
    };
    // Handles are offsets from the push handler, which makes them fit 32-bit code words and gives
    // push itself the handle 0. Others may be negative, hence lowestHandle.
    char* const base = static_cast<char*>(labels[0]);
    if (start < 0) {
        for (int32_t k = 0; k < OPCODE_COUNT; ++k)
            handles[k] = static_cast<int32_t>(static_cast<char*>(labels[k]) - base);
        // The handlers lie within this function, so the table of opcodes by
        // handle spans its code only.
        const auto [lowest, highest] = std::minmax_element(handles, handles + OPCODE_COUNT);
        lowestHandle = *lowest;
        opcodeOfHandle.assign(size_t(int64_t(*highest) - *lowest + 1), -1);
        for (int32_t k = 0; k < OPCODE_COUNT; ++k) {
            int8_t& slot = opcodeOfHandle[size_t(handles[k] - lowestHandle)];
            // Two handlers at one address would leave opcodeAt unable to tell their opcodes apart.
            if (slot >= 0) throw Bug("Interpreter handlers coincide");
            slot = static_cast<int8_t>(k);
        }
        return 0;
    }
    if (static_cast<uint32_t>(start) >= size()) throw Bug("Program entry outside the code");

    const int32_t* const codeBase = code.data();
    const int32_t codeSize = static_cast<int32_t>(code.size());
    const base::Pointer<Variable>* const vars = system ? system->getVariables().data() : nullptr;
    // Read only by the assert in VAR, so it is unused when asserts are compiled out.
    [[maybe_unused]] const size_t varCount = system ? system->getVariableCount() : 0;
    const uint32_t clockCount = system ? system->getClockCount() : 0;
    int32_t* const stackBase = stack.get();
    // A run stays clear of the end as long as every revisit of code (jump,
    // call) starts with room for the stack need above the top.
    int32_t* const stackLimit = stackBase + stackCapacity - stackNeed - 2;
    // Declared outside the try block so that the catch clause can still tell which instruction was
    // running.
    const int32_t* pc = codeBase + start;
    int32_t* sp = stackBase;
    int32_t top = 0;
    // -1 means that no call is active; L_RETURN relies on it.
    int32_t fp = -1;
    int64_t stepsLeft = MAX_STEPS;

// Cell indices come from the compiler and are not tested at run time.
#define VAR(i) (assert(static_cast<size_t>(i) < varCount), vars[i].get())
// Reads the handle and steps over it, so a handler starts with pc at its first operand.
#define DISPATCH() goto* (base + *pc++)
#define FAIL(message) fail(message, pc)

    try {
        DISPATCH();

    L_PUSH : {
        int32_t k = *pc++;
        *sp++ = top;
        top = k;
        DISPATCH();
    }
    L_LOAD:
        top = VAR(top)->getValue(state);
        DISPATCH();
    // The address on top is replaced by k values. With k = 3 and address 10, cells 10 and 11 end
    // up on the stack and cell 12 in top. A count of 0 or less just drops the address.
    L_LOADN : {
        int32_t k = *pc++;
        int32_t i = top;
        if (k <= 0) {
            top = *--sp;
        } else {
            top = VAR(i)->getValue(state);
            for (int32_t j = 1; j < k; ++j) {
                *sp++ = top;
                top = VAR(i + j)->getValue(state);
            }
        }
        DISPATCH();
    }
    L_LID : {
        int32_t k = *pc++;
        *sp++ = top;
        top = VAR(k)->getValue(state);
        DISPATCH();
    }
    L_PLUS : {
        int32_t a = *--sp;
        top = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(top));  // wraps around
        DISPATCH();
    }
    L_MULT : {
        int32_t a = *--sp;
        top = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(top));  // wraps around
        DISPATCH();
    }
    L_DIV : {
        int32_t a = *--sp;
        if (top == 0) FAIL("Division by zero");
        top = top == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / top;  // INT32_MIN / -1 wraps
        DISPATCH();
    }
    L_MOD : {
        int32_t a = *--sp;
        if (top == 0) FAIL("Division by zero");
        // INT32_MIN % -1 is undefined in C++, and the remainder by -1 is 0 for every other value,
        // so the division is skipped.
        top = top == -1 ? 0 : a % top;
        DISPATCH();
    }
    L_BAND:
        top = *--sp & top;
        DISPATCH();
    L_BOR:
        top = *--sp | top;
        DISPATCH();
    L_BXOR:
        top = *--sp ^ top;
        DISPATCH();
    L_BLSH : {
        int32_t a = *--sp;
        if (top < 0) FAIL("Left shift count is negative");
        // Just the low five bits of the count are used, since shifting by 32 or more is undefined:
        // 1 shifted by 33 gives 2.
        top = static_cast<int32_t>(static_cast<uint32_t>(a) << (top & 31));
        DISPATCH();
    }
    L_BRSH : {
        int32_t a = *--sp;
        if (top < 0) FAIL("Right shift count is negative");
        top = a >> (top & 31);
        DISPATCH();
    }
    L_AND : {
        int32_t a = *--sp;
        top = (a != 0 && top != 0) ? 1 : 0;
        DISPATCH();
    }
    L_LT : {
        int32_t a = *--sp;
        top = a < top ? 1 : 0;
        DISPATCH();
    }
    L_LE : {
        int32_t a = *--sp;
        top = a <= top ? 1 : 0;
        DISPATCH();
    }
    L_EQ : {
        int32_t a = *--sp;
        top = a == top ? 1 : 0;
        DISPATCH();
    }
    L_MIN : {
        int32_t a = *--sp;
        top = a < top ? a : top;
        DISPATCH();
    }
    L_MAX : {
        int32_t a = *--sp;
        top = a > top ? a : top;
        DISPATCH();
    }
    // The value is popped and the address stays on top as the result, so a statement needs a pop
    // after it.
    L_STORE : {
        int32_t v = top;
        top = *--sp;
        if (!VAR(top)->setValue(state, v)) FAIL("Assignment is out of range");
        DISPATCH();
    }
    L_STOREN : {
        int32_t k = *pc++;
        if (k > 0) {
            // For k = 3 the stack holds i, e0, e1 with e2 in top, so sp - 2 points at e0 and the
            // slot below it holds the target address i.
            int32_t* values = sp - (k - 1);  // e0 .. e(k-2); e(k-1) is top
            int32_t i = values[-1];
            for (int32_t j = 0; j < k; ++j)
                if (!VAR(i + j)->setValue(state, j == k - 1 ? top : values[j])) FAIL("Assignment is out of range");
            sp = values - 1;
            top = i;
        }
        DISPATCH();
    }
    L_STOREI : {
        int32_t a = *pc++;
        int32_t b = *pc++;
        *sp++ = top;
        top = a;
        if (!VAR(a)->setValue(state, b)) FAIL("Assignment is out of range");
        DISPATCH();
    }
    // Nothing is pushed or popped, which equals a storeI followed by a pop.
    L_STOREIPOP : {
        int32_t a = *pc++;
        int32_t b = *pc++;
        if (!VAR(a)->setValue(state, b)) FAIL("Assignment is out of range");
        DISPATCH();
    }
    // The source address is on top with the target below it; the target address remains as the
    // result.
    L_ASSIGNN : {
        int32_t k = *pc++;
        int32_t s = top;
        top = *--sp;
        for (int32_t j = 0; j < k; ++j)
            if (!VAR(top + j)->setValue(state, VAR(s + j)->getValue(state))) FAIL("Assignment is out of range");
        DISPATCH();
    }
    L_INCREMENT : {
        int32_t d = top;
        top = *--sp;
        if (!VAR(top)->increment(state, d)) FAIL("Assignment is out of range");
        DISPATCH();
    }
    L_COMPAREN : {
        int32_t k = *pc++;
        int32_t b = top;
        int32_t a = *--sp;
        // A count of 0 or less leaves 1, as there is no cell that could differ.
        top = 1;
        for (int32_t j = 0; j < k; ++j)
            if (VAR(a + j)->getValue(state) != VAR(b + j)->getValue(state)) {
                top = 0;
                break;
            }
        DISPATCH();
    }
    L_UMINUS:
        top = static_cast<int32_t>(0u - static_cast<uint32_t>(top));  // wraps around
        DISPATCH();
    L_NOT:
        top = top == 0 ? 1 : 0;
        DISPATCH();
    L_COPY:
        *sp++ = top;
        DISPATCH();
    L_POP:
        top = *--sp;
        DISPATCH();
    L_SWAP : {
        int32_t t = sp[-1];
        sp[-1] = top;
        top = t;
        DISPATCH();
    }
    L_CEXPR : {
        int32_t s = *pc++;
        int32_t c = top;
        int32_t j = sp[-1];
        int32_t i = sp[-2];
        sp -= 2;
        // All checks come before satisfies, so that it gets a non-null state and indices below
        // clockCount.
        if (!state) FAIL("Cannot test a clock constraint without a state");
        if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= clockCount || static_cast<uint32_t>(j) >= clockCount)
            FAIL("Index out of range");
        if (!dbm_constant_in_range(c)) FAIL("Clock bound is out of range");
        // The bound is encoded as in rewriteFourNewest, so the optimised and plain forms test the
        // same raw value.
        top = state->satisfies(static_cast<cindex_t>(i), static_cast<cindex_t>(j), 2 * c + (s == 0 ? 1 : 0)) ? 1 : 0;
        DISPATCH();
    }
    L_CEXPRI : {
        int32_t i = *pc++;
        int32_t j = *pc++;
        int32_t r = *pc++;
        if (!state) FAIL("Cannot test a clock constraint without a state");
        if (i < 0 || j < 0 || static_cast<uint32_t>(i) >= clockCount || static_cast<uint32_t>(j) >= clockCount)
            FAIL("Index out of range");
        if (!dbm_raw_in_range(r)) FAIL("Clock bound is out of range");
        *sp++ = top;
        top = state->satisfies(static_cast<cindex_t>(i), static_cast<cindex_t>(j), r) ? 1 : 0;
        DISPATCH();
    }
    L_ARRAY : {
        int32_t n = *pc++;
        int32_t s = *pc++;
        int32_t x = top;
        int32_t b = *--sp;
        if (x < 0 || x >= n) FAIL("Index out of range");
        // Computed in 64 bits so that the product cannot overflow, then cut to 32. Base 10, index
        // 2 and step 3 give 16.
        top = static_cast<int32_t>(static_cast<int64_t>(b) + static_cast<int64_t>(x) * s);
        DISPATCH();
    }
    L_JMP : {
        int32_t t = *pc++;
        if (sp > stackLimit) FAIL(STACK_OVERFLOW);
        // At this point pc is just past the jump, so a jump to itself counts as backward too,
        // while forward jumps cost no step.
        if (codeBase + t < pc && --stepsLeft < 0) FAIL(TOO_LONG);
        pc = codeBase + t;
        DISPATCH();
    }
    L_JMPZ : {
        int32_t t = *pc++;
        int32_t c = top;
        // The condition is popped whether or not the jump is taken; the stack and step tests apply
        // to taken jumps alone.
        top = *--sp;
        if (c == 0) {
            if (sp > stackLimit) FAIL(STACK_OVERFLOW);
            if (codeBase + t < pc && --stepsLeft < 0) FAIL(TOO_LONG);
            pc = codeBase + t;
        }
        DISPATCH();
    }
    L_HALT:
        *sp = top;
        return static_cast<int32_t>(sp - stackBase);
    L_CALL : {
        if (sp > stackLimit) FAIL(STACK_OVERFLOW);
        if (--stepsLeft < 0) FAIL(TOO_LONG);
        // The stack gives the index of a variable whose value is the entry address, not the
        // address itself.
        int32_t entry = VAR(top)->getValue(state);
        if (entry < 0 || entry >= codeSize) throw Bug("Call outside the code");
        *sp++ = static_cast<int32_t>(pc - codeBase);
        top = fp;
        // The frame is the return address at fp - 1 and the caller's fp at fp. The latter is still
        // in top and reaches its slot with the next push. For push f, call on an empty stack, the
        // return address goes to slot 1 and fp becomes 2.
        fp = static_cast<int32_t>(sp - stackBase);
        pc = codeBase + entry;
        DISPATCH();
    }
    L_RETURN : {
        // The push of the callee's index fills slot 0 at least, so fp is 2 or more inside a call,
        // while the initial -1 is caught here.
        if (fp < 2) throw Bug("Return without a call");
        *sp = top;
        int32_t saved = stackBase[fp];
        int32_t back = stackBase[fp - 1];
        if (back < 0 || back >= codeSize) throw Bug("Return outside the code");
        // Drops the frame, the callee's index and whatever the callee left above them, so top is
        // again the value that lay below the index. A call therefore leaves no result of its own
        // on the stack.
        sp = stackBase + fp - 2;
        top = *sp;
        fp = saved;
        pc = codeBase + back;
        DISPATCH();
    }
    L_ASSERT : {
        int32_t c = top;
        top = *--sp;
        if (c == 0) FAIL("Assertion failure");
        DISPATCH();
    }
    L_NOP:
        DISPATCH();
    } catch (const CannotEvaluateExpression& e) {
        // A variable that cannot be read or written here knows no position:
        // report it at the instruction that touched it.
        if (e.getPosition() == ORVA::position_t()) fail(e.what(), pc);
        // Errors that already carry a position, such as those raised through FAIL, pass on
        // unchanged.
        throw;
    }

#undef VAR
#undef DISPATCH
#undef FAIL
}

ProgramExpression::ProgramExpression(const base::Pointer<Program>& program, uint32_t entry, VariableSet reads,
                                     VariableSet writes)
    : TrivialExpression(std::move(reads), std::move(writes)), program(program), entry(entry)
{
}

int32_t ProgramExpression::evaluate(PublicState* state)
{
    // The slot is read straight after the run because all expressions of the program use the same
    // stack.
    int32_t slot = program->execute(state, static_cast<int32_t>(entry));
    return slot == 0 ? 0 : program->stackValue(slot);
}

std::ostream& operator<<(std::ostream& out, const Program& program)
{
    const uint32_t n = program.size();
    for (uint32_t address = 0; address < n;) {
        const op_t op = program.opcodeAt(address);
        const int32_t count = Program::operandCount(op);
        std::ostringstream prefix;
        prefix << address << ": " << static_cast<int32_t>(op) << ' ';
        std::vector<int32_t> operands;
        // The second condition keeps an instruction cut short at the end of the code from being
        // read past it.
        for (int32_t k = 0; k < count && address + 1 + k < n; ++k)
            operands.push_back(const_cast<Program&>(program).codeWord(address + 1 + k));
        for (int32_t v : operands) prefix << v << ' ';
        const std::string text = prefix.str();
        out << text;
        // Tab stops are eight columns apart: a prefix of 10 characters gets (23 - 10) / 8 + 1 = 2
        // tabs and reaches column 24 by way of 16. A prefix longer than 23 gets one tab and is not
        // aligned.
        const size_t tabs = text.size() <= 23 ? (23 - text.size()) / 8 + 1 : 1;
        out << std::string(tabs, '\t') << Program::mnemonic(op);
        for (size_t k = 0; k < operands.size(); ++k) out << ' ' << operands[k];
        out << '\n';
        address += 1 + static_cast<uint32_t>(count);
    }
    return out;
}
