// The bytecode of a compiled system: the Program that holds the code of every
// data expression and function, its emitter with the peephole optimiser, the
// direct-threaded interpreter, the text listing, and ProgramExpression, the
// runtime expression that runs code from an entry address.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "base/object.h"
#include "lang/position.h"
#include "model/expression.h"

class System;

/// Opcode numbers of the stack bytecode.
enum op_t : int32_t {
    OP_PUSH = 0,
    OP_LOAD,
    OP_LOADN,
    OP_LID,
    OP_PLUS,
    OP_MULT,
    OP_DIV,
    OP_MOD,
    OP_BAND,
    OP_BOR,
    OP_BXOR,
    OP_BLSH,
    OP_BRSH,
    OP_AND,
    OP_LT,
    OP_LE,
    OP_EQ,
    OP_MIN,
    OP_MAX,
    OP_STORE,
    OP_STOREN,
    OP_STOREI,
    OP_STOREIPOP,
    OP_ASSIGNN,
    OP_INCREMENT,
    OP_COMPAREN,
    OP_UMINUS,
    OP_NOT,
    OP_COPY,
    OP_POP,
    OP_SWAP,
    OP_CEXPR,
    OP_CEXPRI,
    OP_ARRAY,
    OP_JMP,
    OP_JMPZ,
    OP_HALT,
    OP_CALL,
    OP_RETURN,
    OP_ASSERT,
    OP_NOP,
};

/// The code of one compiled system. Instructions are an opcode word (holding
/// the dispatch handle of the opcode) followed by its operand words; every
/// word carries the source span of its instruction. Runs address the
/// System's variable table, which must outlive the program's runs.
class Program : public base::Object {
public:
    static constexpr int32_t OPCODE_COUNT = 41;

    /// An empty program over the system's variables (borrowed, not owned:
    /// the system's expressions hold the program).
    explicit Program(System* system);

    /// Appends one instruction (operands beyond the opcode's count are
    /// ignored) and runs the optimiser on the newest instructions. Throws Bug
    /// "Unsupported operation" for an opcode above 40.
    void emit(ORVA::position_t position, op_t opcode, int32_t a = 0, int32_t b = 0, int32_t c = 0);
    /// The address of the next instruction; no rewrite spans it.
    uint32_t markLabel();
    /// Emits n nop instructions and answers the address of the first.
    uint32_t emitPlaceholders(ORVA::position_t position, uint32_t n);
    /// Overwrites one code word.
    void patch(uint32_t address, int32_t value);
    /// Overwrites the opcode word at address with the opcode's handle.
    void setOpcode(uint32_t address, op_t opcode);
    /// The opcode of the instruction at address; Bug for a word that is no opcode.
    op_t opcodeAt(uint32_t address) const;
    /// One code word, for reading or writing.
    int32_t& codeWord(uint32_t address) { return code.at(address); }
    /// Cuts the code back to address words.
    void truncate(uint32_t address);
    /// Puts the optimiser's window aside and answers the code size.
    uint32_t beginScratch();
    /// Cuts the code back to address and restores the window put aside last.
    void discardScratch(uint32_t address);

    /// The shared Constant for code "push k; halt", the variable itself for
    /// "lid k; halt", else a new ProgramExpression with the given sets.
    base::Pointer<Expression> createExpression(uint32_t address, const VariableSet& reads, const VariableSet& writes);

    /// Runs the code from start on the state (null when the code touches no
    /// state) and answers the stack slot of the result, 0 when nothing was
    /// pushed. Faults are CannotEvaluateExpression with the failing
    /// instruction's span. A negative start only installs the handlers.
    int32_t execute(PublicState* state, int32_t start);
    /// The value in a stack slot left by the last run.
    int32_t stackValue(int32_t slot) const { return stack[slot]; }

    uint32_t size() const { return static_cast<uint32_t>(code.size()); }
    System* getSystem() const { return system; }

    /// Operand words of an opcode.
    static int32_t operandCount(op_t opcode);
    /// The listing name of an opcode ("call " keeps a trailing blank).
    static const char* mnemonic(op_t opcode);
    /// The optimiser is on unless VELTAR_DISABLE_OPTIMISER was set at start-up.
    static bool isOptimiserEnabled();
    /// Switches the optimiser for programs built afterwards (tools and tests).
    static void setOptimiserEnabled(bool enabled);

private:
    void optimise();
    // The optimiser's rules by the number of newest instructions they read;
    // each answers whether one of its rules rewrote the window.
    bool rewriteFourNewest();
    bool rewriteThreeNewest();
    bool rewriteTwoNewest();
    bool rewriteNewest();
    bool foldConstants(op_t op, int32_t a, int32_t b, int32_t& result) const;
    void growStack();
    uint32_t newest(size_t n) const { return window[window.size() - n]; }
    int32_t operand(uint32_t address, int32_t k) const { return code[address + 1 + k]; }
    [[noreturn]] void fail(const char* message, const int32_t* pc) const;
    [[noreturn]] void fail(const char* message, ORVA::position_t position) const;

    int32_t handles[OPCODE_COUNT];
    int32_t lowestHandle = 0;
    std::vector<int8_t> opcodeOfHandle;  // by handle - lowestHandle; -1 for no handler
    System* system;
    std::vector<int32_t> code;
    std::vector<ORVA::position_t> positions;
    std::unique_ptr<int32_t[]> stack;
    int32_t stackCapacity = 1024;
    int32_t stackNeed = 1;
    std::vector<uint32_t> window;
    std::vector<std::vector<uint32_t>> savedWindows;
};

/// Writes the listing: one line per instruction with address, opcode number,
/// raw operand words, tabs to column 24, mnemonic and operands.
std::ostream& operator<<(std::ostream& out, const Program& program);

/// Compiled code run from an entry address; trivial, with the read and write
/// sets the compiler gives. Its value is the top of the stack at halt (0 when
/// nothing is left).
class ProgramExpression : public TrivialExpression {
public:
    ProgramExpression(const base::Pointer<Program>& program, uint32_t entry, VariableSet reads, VariableSet writes);
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override;
    Program* getProgram() const { return program.get(); }

private:
    base::Pointer<Program> program;
    uint32_t entry;
};
