// The kind numbers shared by expressions and types of the model language, and
// the direction codes of synchronisations. One numbering is used by the
// grammar, the builders, the type checker and the compiler.
#pragma once

#include <cstdint>

namespace ORVA {
namespace Constants {

/// Kind of an expression node or a type node. Expression and type kinds share
/// one numbering; 513 and 514 name both an expression and a type kind.
enum kind_t : int32_t {
    // Binary arithmetic, bitwise and logical operators.
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    MIN = 12,
    MAX = 13,

    // The derivative of a clock (x'); also the type kind of a clock rate.
    RATE = 14,

    // Relations.
    LT = 20,
    LE = 21,
    EQ = 22,
    NEQ = 23,
    GE = 24,
    GT = 25,

    // Negation and quantifiers.
    NOT = 30,
    FORALL = 31,
    EXISTS = 32,
    SUM = 33,

    // Assignments.
    ASSIGN = 40,
    ASSPLUS = 41,
    ASSMINUS = 42,
    ASSDIV = 43,
    ASSMOD = 44,
    ASSMULT = 45,
    ASSAND = 46,
    ASSOR = 47,
    ASSXOR = 48,
    ASSLSHIFT = 49,
    ASSRSHIFT = 50,

    // Properties.
    EF = 60,          // E<>
    EG = 61,          // E[]
    AF = 62,          // A<>
    AG = 63,          // A[]
    LEADSTO = 64,     // -->
    A_UNTIL = 65,     // A[ p U q ]
    A_WEAKUNTIL = 66, // A[ p W q ]
    AG_R = 71,        // A[]*
    EF_R = 72,        // E<>*
    A_BUCHI = 76,     // A[] ((p) and A<> q)
    PMAX = 77,        // Pmax
    CONTROL_OBS = 79, // { list } control: goal
    CONTROL = 80,     // control: goal
    EF_CONTROL = 81,  // E<> control: goal
    CONTROL_TOPT = 82,      // control_t*(a,b): goal
    CONTROL_TOPT_DEF1 = 83, // control_t*(a): goal
    CONTROL_TOPT_DEF2 = 84, // control_t*: goal
    SUP = 93,         // sup: list

    // Leaves and other expression forms.
    IDENTIFIER = 512,
    CONSTANT = 513,       // integer constant; as a type kind the const prefix
    ARRAY = 514,          // array element a[i]; as a type kind an array type
    POSTINCREMENT = 515,
    PREINCREMENT = 516,
    POSTDECREMENT = 517,
    PREDECREMENT = 518,
    UNARY_MINUS = 519,
    LIST = 520,
    DOT = 521,
    INLINEIF = 522,
    COMMA = 523,
    SYNC = 525,
    DEADLOCK = 526,
    FUNCALL = 527,

    // Primitive types.
    UNKNOWN = 600,
    VOID_TYPE = 601,
    CLOCK = 602,
    INT = 603,
    BOOL = 604,
    SCALAR = 605,
    LOCATION = 606,
    CHANNEL = 607,
    COST = 608,
    INVARIANT = 609,
    INVARIANT_WR = 610,   // invariant holding rate conditions
    GUARD = 611,
    DIFF = 612,
    CONSTRAINT = 613,
    FORMULA = 614,
    BRANCHPOINT = 615,

    // Composite types and prefixes.
    RANGE = 650,
    LABEL = 651,
    RECORD = 652,
    SPARE_PREFIX = 653,   // a prefix no part of the language creates
    REF = 654,
    URGENT = 655,
    COMMITTED = 656,
    BROADCAST = 657,
    TYPEDEF = 658,
    PROCESS = 659,
    PROCESSSET = 660,     // a process that still has unbound parameters
    INSTANCE = 661,
    META = 662,
    FUNCTION = 663
};

/// '=' and the compound assignments ('+=' to '>>=').
constexpr bool isAssignmentKind(kind_t kind) { return kind >= ASSIGN && kind <= ASSRSHIFT; }
/// x++, ++x, x-- and --x.
constexpr bool isIncrementKind(kind_t kind) { return kind >= POSTINCREMENT && kind <= PREDECREMENT; }

/// Direction of a synchronisation (the value of a SYNC node).
enum sync_t : int32_t {
    SYNC_QUE = 0,  // c?  receive
    SYNC_BANG = 1  // c!  send
};

} // namespace Constants
} // namespace ORVA
