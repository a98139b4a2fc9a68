/*
 * Implements expression trees as reference-counted nodes behind one-pointer handles, with the
 * queries that walk them. A factory with operands allocates a node through make(), fills its slots
 * and then calls seal(), which derives the depth from the operands and may throw; operands must
 * therefore be finished before their parent is built. Since handles share nodes, one subtree can
 * hang in several trees, and subst() builds new inner nodes instead of editing old ones. The read
 * and write sets descend through the operands and, at calls, add the sets stored in the called
 * function's record, so a query reflects a function only once those are filled.
 */
#include "lang/expression.h"
#include "lang/depth_limit.h"
#include "lang/record_count.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include "lang/function.h"

namespace ORVA {

using namespace Constants;

struct expression_t::record {
    // Starts at one for the handle that wraps the new node, since the private constructor does not
    // retain it.
    int32_t count = 1;
    position_t position;
    kind_t kind;
    // Its meaning depends on the kind: the constant itself, the member index of a DOT, the
    // direction of a SYNC or the operand count given by createNary().
    int32_t value = 0;
    symbol_t symbol;
    type_t type;
    // One slot per operand, never fewer than the kind's arity, so that walks
    // bounded by getSize() stay inside the node.
    std::vector<expression_t> operands;
    uint32_t depth = 1;          // levels of the tree below and including this node
    record* nextDead = nullptr;  // the graveyard's list (record_count.h)

    // The slots start as empty handles, so an operand that a factory leaves unset is absent but
    // can still be visited.
    record(kind_t kind, int32_t value, uint32_t slots, position_t position, type_t type)
        : position(position), kind(kind), value(value), type(std::move(type)), operands(slots)
    {
    }
    ~record()
    {
        // Operands last to first, then the type and the symbol.
        while (!operands.empty())
            operands.pop_back();
    }
};

// Leaves fall to the default of 0. A new kind with operands must be listed here, otherwise
// getSize() gives 0 and the walks skip its children.
uint32_t arityOf(kind_t kind)
{
    switch (kind) {
    case PLUS: case MINUS: case MULT: case DIV: case MOD:
    case BIT_AND: case BIT_OR: case BIT_XOR: case BIT_LSHIFT: case BIT_RSHIFT:
    case AND: case OR: case MIN: case MAX:
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
    case FORALL: case EXISTS: case SUM:
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case LEADSTO: case A_UNTIL: case A_WEAKUNTIL: case A_BUCHI:
    case CONTROL_OBS: case CONTROL_TOPT_DEF1:
    case ARRAY: case COMMA:
        return 2;
    case RATE: case NOT:
    case EF: case EG: case AF: case AG: case AG_R: case EF_R: case PMAX:
    case CONTROL: case EF_CONTROL: case CONTROL_TOPT_DEF2: case SUP:
    case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT:
    case UNARY_MINUS: case DOT: case SYNC:
        return 1;
    case CONTROL_TOPT: case INLINEIF:
        return 3;
    default:
        return 0;
    }
}

// --- handle ---

expression_t::expression_t(const expression_t& other) : data(other.data)
{
    records::retain(data);
}

expression_t& expression_t::operator=(const expression_t& other)
{
    records::assign(data, other.data);
    return *this;
}

expression_t& expression_t::operator=(expression_t&& other) noexcept
{
    records::move(data, other.data);
    return *this;
}

expression_t::~expression_t()
{
    records::release(data);
}

bool expression_t::operator<(const expression_t& other) const
{
    // std::less gives a total order on the addresses of unrelated nodes, which the built-in
    // comparison does not guarantee.
    return data && other.data && std::less<record*>()(data, other.data);
}

uint32_t expression_t::getDepth() const { return data ? data->depth : 0; }

uint32_t expression_t::getSize() const
{
    if (!data)
        return 0;
    // These two kinds have as many operands as they were built with. A call f(a, b) has three, the
    // callee being operand 0.
    if (data->kind == LIST || data->kind == FUNCALL)
        return static_cast<uint32_t>(data->operands.size());
    return arityOf(data->kind);
}

kind_t expression_t::getKind() const { return data->kind; }
const position_t& expression_t::getPosition() const { return data->position; }
type_t expression_t::getType() const { return data->type; }
// Writes into the shared node, so every handle to it sees the new type.
void expression_t::setType(type_t type) { data->type = std::move(type); }
int32_t expression_t::getValue() const { return data->value; }
int32_t expression_t::getIndex() const { return data->value; }
sync_t expression_t::getSync() const { return static_cast<sync_t>(data->value); }
// at() checks the index against the allocated slots and throws std::out_of_range beyond them.
expression_t& expression_t::operator[](uint32_t i) { return data->operands.at(i); }
const expression_t& expression_t::operator[](uint32_t i) const { return data->operands.at(i); }
expression_t expression_t::get(uint32_t i) const { return data->operands.at(i); }

// --- lvalues and symbol sets ---

symbol_t expression_t::getSymbol() const
{
    // Follows the operand that denotes the storage: for a[i].f the walk goes from DOT to ARRAY to
    // IDENTIFIER and yields a. Unlike getSymbols(), it needs a non-empty handle at the start.
    switch (data->kind) {
    case IDENTIFIER:
        return data->symbol;
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case ARRAY: case PREINCREMENT: case PREDECREMENT: case DOT: case SYNC: case FUNCALL:
        // For a call, operand 0 is the callee, so the result is the function's own symbol.
        return getSize() > 0 && !get(0).empty() ? get(0).getSymbol() : symbol_t();
    // A single symbol cannot stand for both branches, so INLINEIF yields that of its then branch;
    // getSymbols() collects both.
    case INLINEIF: case COMMA:
        return !get(1).empty() ? get(1).getSymbol() : symbol_t();
    default:
        return symbol_t();
    }
}

void expression_t::getSymbols(std::set<symbol_t>& symbols) const
{
    if (!data)
        return;
    switch (data->kind) {
    case IDENTIFIER:
        symbols.insert(data->symbol);
        break;
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT:
    case ASSAND: case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case ARRAY: case PREINCREMENT: case PREDECREMENT: case DOT: case SYNC:
        get(0).getSymbols(symbols);
        break;
    // Either branch may be the one denoted, so both count; the condition is never a target.
    case INLINEIF:
        get(1).getSymbols(symbols);
        get(2).getSymbols(symbols);
        break;
    case COMMA:
        get(1).getSymbols(symbols);
        break;
    default:
        break;
    }
}

void expression_t::collectPossibleWrites(std::set<symbol_t>& symbols) const
{
    if (!data)
        return;
    // Operands come first so that nested writes count too: a[i++] = 1 adds i from the index here,
    // then a from the assignment below.
    for (uint32_t i = 0; i < getSize(); ++i)
        get(i).collectPossibleWrites(symbols);

    if (isAssignmentKind(data->kind) || isIncrementKind(data->kind)) {
        get(0).getSymbols(symbols);
    } else if (data->kind == FUNCALL && getSize() > 0 && !get(0).empty()) {
        symbol_t f = get(0).getSymbol();
        function_t* fun = f.isNull() ? nullptr : functionOf(f);
        if (fun) {
            symbols.insert(fun->writes.begin(), fun->writes.end());
            type_t t = f.getType();
            // t[0] is the return type and t[i] the type of parameter i, which lines up with
            // operand i of the call. Only a reference parameter that is not constant can change
            // its argument. The second bound matters for a call with too few arguments, which is
            // built despite the reported error.
            for (uint32_t i = 1; i < t.size() && i < getSize(); ++i)
                if (t[i].is(REF) && !t[i].isConstant())
                    get(i).getSymbols(symbols);
        }
    }
}

void expression_t::collectPossibleReads(std::set<symbol_t>& symbols) const
{
    if (!data)
        return;
    // No operand is left out, so the target of an assignment counts as read as well: x = y gives
    // both x and y. A callee's own symbol is also included.
    for (uint32_t i = 0; i < getSize(); ++i)
        get(i).collectPossibleReads(symbols);

    if (data->kind == IDENTIFIER) {
        symbols.insert(data->symbol);
    } else if (data->kind == FUNCALL && getSize() > 0 && !get(0).empty()) {
        symbol_t f = get(0).getSymbol();
        function_t* fun = f.isNull() ? nullptr : functionOf(f);
        if (fun)
            symbols.insert(fun->reads.begin(), fun->reads.end());
    }
}

bool expression_t::changesAnyVariable() const
{
    std::set<symbol_t> writes;
    collectPossibleWrites(writes);
    return !writes.empty();
}

// --- structure ---

bool expression_t::equal(const expression_t& other) const
{
    // A shared node needs no walk, and two empty handles are equal.
    if (data == other.data)
        return true;
    if (!data || !other.data)
        return false;
    // Comparing the sizes first keeps the loop below within the operands of both nodes.
    if (getSize() != other.getSize() || data->kind != other.data->kind || data->value != other.data->value
        || data->symbol != other.data->symbol)
        return false;
    for (uint32_t i = 0; i < getSize(); ++i)
        if (!get(i).equal(other.get(i)))
            return false;
    return true;
}

expression_t expression_t::clone() const
{
    // No slots are requested because the whole operand vector is copied in below.
    expression_t copy(new record(data->kind, data->value, 0, data->position, data->type));
    copy.data->symbol = data->symbol;
    copy.data->operands = data->operands;
    // The operands are the same, so the depth is too, and no limit check takes place here.
    copy.data->depth = data->depth;
    return copy;
}

expression_t expression_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    if (!data)
        return *this;
    if (data->kind == IDENTIFIER && data->symbol == symbol)
        return expr;
    if (data->operands.empty())
        return *this;
    expression_t copy = clone();
    for (uint32_t i = 0; i < copy.data->operands.size(); ++i)
        copy.data->operands[i] = data->operands[i].subst(symbol, expr);
    // The replacement may be deeper than the identifier was, so the depth is derived again and the
    // limit may refuse the result. Replacing x by a * b in x + 1 raises the depth from 2 to 3.
    copy.seal();
    return copy;
}

// --- factories ---

void expression_t::seal()
{
    // An empty operand counts as 0, so a node whose operands are all absent gets depth 1, like a
    // leaf.
    uint32_t below = 0;
    for (const expression_t& operand : data->operands)
        below = std::max(below, operand.getDepth());
    data->depth = below + 1;
    // If this throws, the caller's local handle releases the new node during unwinding.
    DepthLimit::check(data->depth, false);
}

expression_t expression_t::make(kind_t kind, int32_t value, uint32_t operands, position_t position, type_t type)
{
    // A kind can need more slots than its factory fills: a kind of arity two passed to
    // createUnary() gets a second, empty one.
    uint32_t slots = std::max(operands, arityOf(kind));
    return expression_t(new record(kind, value, slots, position, std::move(type)));
}

expression_t expression_t::createIdentifier(const symbol_t& symbol, position_t position)
{
    // The null symbol is not asked for its type; such an identifier carries the empty type.
    expression_t e = make(IDENTIFIER, 0, 0, position, symbol.isNull() ? type_t() : symbol.getType());
    e.data->symbol = symbol;
    return e;
}

expression_t expression_t::createConstant(int32_t value, position_t position)
{
    // Leaves do not go through seal(), because the record's initial depth of 1 is already right
    // for them.
    return make(CONSTANT, value, 0, position, type_t::createPrimitive(INT));
}

expression_t expression_t::createDeadlock(position_t position)
{
    return make(DEADLOCK, 0, 0, position, type_t::createPrimitive(CONSTRAINT));
}

expression_t expression_t::createSync(const expression_t& channel, sync_t direction, position_t position)
{
    expression_t e = make(SYNC, direction, 1, position, type_t());
    e.data->operands[0] = channel;
    e.seal();
    return e;
}

expression_t expression_t::createDot(const expression_t& record, int32_t index, position_t position, type_t type)
{
    expression_t e = make(DOT, index, 1, position, std::move(type));
    e.data->operands[0] = record;
    e.seal();
    return e;
}

expression_t expression_t::createUnary(kind_t kind, const expression_t& operand, position_t position, type_t type)
{
    expression_t e = make(kind, 0, 1, position, std::move(type));
    e.data->operands[0] = operand;
    e.seal();
    return e;
}

expression_t expression_t::createBinary(kind_t kind, const expression_t& left, const expression_t& right,
                                        position_t position, type_t type)
{
    expression_t e = make(kind, 0, 2, position, std::move(type));
    e.data->operands[0] = left;
    e.data->operands[1] = right;
    e.seal();
    return e;
}

expression_t expression_t::createTernary(kind_t kind, const expression_t& first, const expression_t& second,
                                         const expression_t& third, position_t position, type_t type)
{
    expression_t e = make(kind, 0, 3, position, std::move(type));
    e.data->operands[0] = first;
    e.data->operands[1] = second;
    e.data->operands[2] = third;
    e.seal();
    return e;
}

expression_t expression_t::createNary(kind_t kind, const std::vector<expression_t>& operands, position_t position,
                                      type_t type)
{
    expression_t e = make(kind, static_cast<int32_t>(operands.size()), static_cast<uint32_t>(operands.size()),
                          position, std::move(type));
    // make() has already created the slots, so this assigns to them and does not append.
    std::copy(operands.begin(), operands.end(), e.data->operands.begin());
    e.seal();
    return e;
}

std::ostream& operator<<(std::ostream& out, const expression_t& expr) { return out << expr.toString(false); }

} // namespace ORVA
