// The model text of expressions and types: operators of the language with the
// fewest parentheses the precedence table allows.
#include <cstdio>
#include <stdexcept>

#include <boost/format.hpp>

#include "lang/expression.h"

namespace ORVA {

using namespace Constants;

// Ranks a kind by how tightly it binds: a higher number binds tighter. Printer only compares two
// ranks, so their order matters and not their size. A MIN node (55) over a PLUS node (70) prints
// as a <? b + c, while a PLUS node over a MIN node puts the MIN in parentheses.
int32_t expression_t::getPrecedenceOf(kind_t kind)
{
    switch (kind) {
    case IDENTIFIER: case CONSTANT: case DEADLOCK: case FUNCALL:
        return 110;
    case RATE: case ARRAY: case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT: case DOT:
        return 100;
    case NOT: case UNARY_MINUS:
        return 90;
    case MULT: case DIV: case MOD:
        return 80;
    case PLUS: case MINUS:
        return 70;
    case BIT_LSHIFT: case BIT_RSHIFT:
        return 60;
    case MIN: case MAX:
        return 55;
    case LT: case LE: case GE: case GT:
        return 50;
    case EQ: case NEQ:
        return 40;
    case BIT_AND:
        return 37;
    case BIT_XOR:
        return 35;
    case BIT_OR:
        return 30;
    case AND:
        return 25;
    case OR:
        return 20;
    case INLINEIF:
        return 15;
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
        return 10;
    case FORALL: case EXISTS: case SUM:
        return 8;
    case A_UNTIL: case A_WEAKUNTIL: case A_BUCHI:
        return 7;
    case EF: case EG: case AF: case AG: case AG_R: case EF_R:
        return 6;
    case LEADSTO:
        return 5;
    case COMMA:
        return 4;
    case CONTROL_OBS: case CONTROL: case EF_CONTROL: case CONTROL_TOPT: case CONTROL_TOPT_DEF1:
    case CONTROL_TOPT_DEF2: case SUP:
        return 3;
    case SYNC:
        return 0;
    case LIST:
        return -1;
    default:
        // Printer's constructor asks for the rank first, so a node of an unlisted kind throws
        // before it writes anything. A new kind needs an entry here as well as a printing case.
        throw std::runtime_error("Strange expression");
    }
}

namespace {

// The result also steers Printer::print: null means the kind is not written as left, operator,
// right and has to be tried elsewhere. The old flag changes the spelling of plain assignment only.
const char* binaryOperator(kind_t kind, bool old)
{
    switch (kind) {
    case PLUS: return " + ";
    case MINUS: return " - ";
    case MULT: return " * ";
    case DIV: return " / ";
    case MOD: return " % ";
    case BIT_AND: return " & ";
    case BIT_OR: return " | ";
    case BIT_XOR: return " ^ ";
    case BIT_LSHIFT: return " << ";
    case BIT_RSHIFT: return " >> ";
    case AND: return " && ";
    case OR: return " || ";
    case MIN: return " <? ";
    case MAX: return " >? ";
    case LT: return " < ";
    case LE: return " <= ";
    case EQ: return " == ";
    case NEQ: return " != ";
    case GE: return " >= ";
    case GT: return " > ";
    case ASSIGN: return old ? " := " : " = ";
    case ASSPLUS: return " += ";
    case ASSMINUS: return " -= ";
    case ASSDIV: return " /= ";
    case ASSMOD: return " %= ";
    case ASSMULT: return " *= ";
    case ASSAND: return " &= ";
    case ASSOR: return " |= ";
    case ASSXOR: return " ^= ";
    case ASSLSHIFT: return " <<= ";
    case ASSRSHIFT: return " >>= ";
    default: return nullptr;
    }
}

} // namespace

// An empty expression gives an empty string. If a nested node throws, the partly built text is
// lost with the local string.
std::string expression_t::toString(bool old) const
{
    std::string out;
    print(out, old);
    return out;
}

/// Writes one expression node, its operands through print: operators and
/// terms by printTerm, the query forms by printQuery.
class expression_t::Printer {
public:
    Printer(const expression_t& e, std::string& out, bool old)
        : e(e), out(out), old(old), p(getPrecedenceOf(e.getKind()))
    {
    }

    // The left operand is wrapped only when it binds looser, the right one also on a tie, which
    // keeps the grouping of left-associative operators. With MINUS at 70 on both levels, (a - b) -
    // c prints as a - b - c, but a - (b - c) keeps its parentheses.
    void print()
    {
        const kind_t kind = e.getKind();
        if (const char* op = binaryOperator(kind, old)) {
            operand(0, below);
            out += op;
            operand(1, notAbove);
        } else if (!printTerm(kind)) {
            printQuery(kind);
        }
    }

private:
    const expression_t& e;
    std::string& out;
    const bool old;
    const int32_t p;  // the node's precedence

    // When an operand goes in parentheses: never, when its precedence is
    // below the node's, or when it is not above it.
    enum Wrap { never, below, notAbove };

    /// Writes operand i, in parentheses as wrap says.
    void operand(uint32_t i, Wrap wrap)
    {
        const expression_t& o = e[i];
        // An empty operand has no kind to rank, so it is skipped here. The caller still writes its
        // operator or separator around the gap.
        if (o.empty())
            return;
        const int32_t q = getPrecedenceOf(o.getKind());
        const bool parens = wrap == below ? q < p : wrap == notAbove ? q <= p : false;
        if (parens)
            out += '(';
        o.print(out, old);
        if (parens)
            out += ')';
    }

    // Starts at 0 for a plain list and at 1 for a call, whose operand 0 is the callee. A call with
    // no arguments has size 1, so the loop writes nothing between the parentheses.
    void list(uint32_t from)
    {
        for (uint32_t i = from; i < e.getSize(); ++i) {
            if (i > from)
                out += ", ";
            operand(i, never);
        }
    }

    /// Operators, accesses, calls and atoms; false for a kind it does not write.
    bool printTerm(kind_t kind)
    {
        switch (kind) {
        case RATE:
            operand(0, never);
            out += '\'';
            break;
        case NOT:
            out += '!';
            // A tie needs no parentheses here, so a double negation prints as !!a. An AND operand
            // (25 against 90) is wrapped, as in !(a && b).
            operand(0, below);
            break;
        case UNARY_MINUS:
            out += '-';
            operand(0, below);
            break;
        case PREINCREMENT:
        case PREDECREMENT:
            out += kind == PREINCREMENT ? "++" : "--";
            operand(0, below);
            break;
        case POSTINCREMENT:
        case POSTDECREMENT:
            operand(0, below);
            out += kind == POSTINCREMENT ? "++" : "--";
            break;
        case ARRAY:
            // Chained accesses share rank 100 and stay bare, as in a[i][j]. The index needs no
            // parentheses because the brackets already delimit it.
            operand(0, below);
            out += '[';
            operand(1, never);
            out += ']';
            break;
        // The node stores the member as an index in its value, and the label comes from the base's
        // type. A base that is neither process nor record writes nothing at all.
        case DOT: {
            const expression_t& base = e[0];
            type_t type = base.empty() ? type_t() : base.getType();
            if (type.is(PROCESS) || type.is(RECORD)) {
                operand(0, below);
                out += '.';
                // The sign is tested before the cast to unsigned. An index outside the record
                // leaves the text ending at the dot.
                if (e.getValue() >= 0 && static_cast<uint32_t>(e.getValue()) < type.getRecordSize())
                    out += type.getRecordLabel(static_cast<uint32_t>(e.getValue()));
            }
            break;
        }
        case INLINEIF:
            // All three operands are wrapped on a tie, so a nested conditional always shows its
            // grouping, as in a ? (b ? c : d) : e. An OR operand (20 against 15) stays bare.
            operand(0, notAbove);
            out += " ? ";
            operand(1, notAbove);
            out += " : ";
            operand(2, notAbove);
            break;
        case COMMA:
            operand(0, never);
            out += ", ";
            operand(1, never);
            break;
        case LIST:
            list(0);
            break;
        case FUNCALL:
            operand(0, never);
            out += '(';
            list(1);
            out += ')';
            break;
        case SYNC:
            // The node's value holds the direction. With any other value the channel expression is
            // written without a mark.
            operand(0, never);
            if (e.getValue() == SYNC_QUE)
                out += '?';
            else if (e.getValue() == SYNC_BANG)
                out += '!';
            break;
        case IDENTIFIER:
            if (!e.getSymbol().isNull())
                out += e.getSymbol().getName();
            break;
        case CONSTANT: {
            // Sixteen bytes suffice for a 32-bit value: the longest, -2147483648, takes 11
            // characters and the terminator.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%d", e.getValue());
            out += buffer;
            break;
        }
        case DEADLOCK:
            out += "deadlock";
            break;
        case FORALL:
        case EXISTS:
        case SUM: {
            out += kind == FORALL ? "forall (" : kind == EXISTS ? "exists (" : "sum (";
            // Operand 0 carries the bound variable and operand 1 the body. The body is written
            // bare, but at rank 8 the whole quantifier is wrapped when it is an operand of, say,
            // AND (25). Without a symbol the parentheses after the keyword stay empty.
            const expression_t& bound = e[0];
            symbol_t symbol = bound.empty() ? symbol_t() : bound.getSymbol();
            if (!symbol.isNull()) {
                out += symbol.getName();
                out += ':';
                out += symbol.getType().toString();
            }
            out += ") ";
            operand(1, never);
            break;
        }
        default:
            // Nothing has been written at this point, so print can hand the same node to
            // printQuery.
            return false;
        }
        return true;
    }

    /// Path formulas, control objectives and suprema.
    void printQuery(kind_t kind)
    {
        // Operands are written bare throughout, as the fixed text of each form separates them.
        // Some forms end in a space, which is part of the resulting text.
        switch (kind) {
        case EF: case EG: case AF: case AG: case AG_R: case EF_R:
            out += kind == EF ? "E<> " : kind == EG ? "E[] " : kind == AF ? "A<> " : kind == AG ? "A[] "
                 : kind == AG_R ? "A[]* " : "E<>* ";
            operand(0, never);
            break;
        case LEADSTO:
            operand(0, never);
            out += " --> ";
            operand(1, never);
            break;
        case A_UNTIL:
        case A_WEAKUNTIL:
            out += "A[";
            operand(0, never);
            out += kind == A_UNTIL ? " U " : " W ";
            operand(1, never);
            out += "] ";
            break;
        case A_BUCHI:
            out += "A[] ((";
            operand(0, never);
            out += ") and A<> ";
            operand(1, never);
            out += ") ";
            break;
        case CONTROL_OBS:
            out += "{ ";
            operand(0, never);
            out += "} control: ";
            operand(1, never);
            break;
        case CONTROL:
            out += "control: ";
            operand(0, never);
            break;
        case EF_CONTROL:
            out += "E<> control: ";
            operand(0, never);
            break;
        // The three timed forms take two, one or no bounds ahead of the objective, so the
        // objective is operand 2, 1 or 0 respectively.
        case CONTROL_TOPT:
            out += "control_t*(";
            operand(0, never);
            out += ',';
            operand(1, never);
            out += "): ";
            operand(2, never);
            break;
        case CONTROL_TOPT_DEF1:
            out += "control_t*(";
            operand(0, never);
            out += "): ";
            operand(1, never);
            break;
        case CONTROL_TOPT_DEF2:
            out += "control_t*: ";
            operand(0, never);
            break;
        case SUP:
            out += "sup: ";
            operand(0, never);
            break;
        // Every kind in the precedence table is written by one of the three stages, and other
        // kinds have already thrown in the constructor. A kind added to the table alone would end
        // here and print as nothing.
        default:
            break;
        }
    }
};

// Appends to out without clearing it, which lets each node of the tree write into one string.
// Recursion comes back through here from operand, with a new Printer for each node and the same
// old flag.
void expression_t::print(std::string& out, bool old) const
{
    if (data)
        Printer(*this, out, old).print();
}

namespace {

// Null tells type_t::toString to fall back to the kind's number.
const char* kindName(kind_t kind)
{
    switch (kind) {
    case RATE: return "rate";
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION: return "location";
    case CHANNEL: return "channel";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case BRANCHPOINT: return "branchpoint";
    case RANGE: return "range";
    case LABEL: return "label";
    case RECORD: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    default: return nullptr;
    }
}

} // namespace

// Writes the type tree as nested parentheses, each child after a space and, if labelled, after its
// label and a colon. A struct with an int child labelled x and a bool child labelled y gives
// (struct x:(int) y:(bool)). A null type gives a bare unknown, whereas a type of kind UNKNOWN is
// parenthesised.
std::string type_t::toString() const
{
    if (!data)
        return "unknown";
    // A type node that holds an expression is written as that expression in quotes; its kind and
    // children are not shown.
    expression_t held = getExpression();
    if (!held.empty()) {
        // Appended piece by piece: for "\"" + text, GCC 12 warns of an
        // overlapping memcpy in the inlined copy, where there is none.
        std::string quoted = "\"";
        // The current assignment spelling is fixed here, so the old flag of an enclosing
        // expression does not reach expressions inside types. A kind without a precedence throws
        // from here too.
        quoted += held.toString(false);
        quoted += '"';
        return quoted;
    }
    std::string out = "(";
    if (const char* name = kindName(getKind()))
        out += name;
    else
        out += (boost::format("type(%1%)") % static_cast<int>(getKind())).str();
    for (uint32_t i = 0; i < size(); ++i) {
        out += ' ';
        if (!getLabel(i).empty()) {
            out += getLabel(i);
            out += ':';
        }
        out += get(i).toString();
    }
    out += ')';
    return out;
}

} // namespace ORVA
