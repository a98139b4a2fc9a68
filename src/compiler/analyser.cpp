/*
 * Works out, without executing an expression, which values it can take and which storage cells it
 * reads or writes. Ranges are intervals built from declared types, constants and the ranges of
 * operands; places pair a Symbol with a cell offset. The two depend on each other: getRange limits
 * the array indices for collectPossibleIndex, which in turn finds the cells of constants for
 * getDeclaredRange. The read and write collectors build on places and expand them to cells. Names
 * resolve only in the scope set beforehand, so a function body is walked by a second analyser
 * whose scope is that function.
 */
#include "compiler/analyser.h"

#include <algorithm>
#include <climits>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "lang/function.h"
#include "model/errors.h"
#include "model/variable.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

const range_t fullRange(INT_MIN, INT_MAX);

// Range bounds are computed in 64 bits; a bound that leaves the int32 range
// means the run-time value wraps around, so any value is possible.
range_t fromWide(int64_t lower, int64_t upper)
{
    // Both ends are given up together: once INT_MAX + 1 wraps to INT_MIN, the possible values lie
    // at both ends of the int32 range and no narrower interval covers them.
    if (lower < INT_MIN || upper > INT_MAX)
        return fullRange;
    return range_t(static_cast<int32_t>(lower), static_cast<int32_t>(upper));
}

// Truncating division as the interpreter does it; INT_MIN / -1 wraps.
int64_t divide(int64_t a, int64_t b) { return a / b; }

int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// The smallest all-ones mask 2^k - 1 that is at least x (0 for x = 0).
int64_t maskAbove(int64_t x)
{
    // Grows as 0, 1, 3, 7, 15, so 5 gives 7 and 8 gives 15. It needs 64 bits because x can be
    // 2^31, the magnitude of INT_MIN.
    int64_t mask = 0;
    while (mask < x)
        mask = mask * 2 + 1;
    return mask;
}

// Some value other than 0 is possible, as in 0..3. The next test is the stronger one: 0 itself is
// impossible.
bool holdsNonZero(const range_t& r) { return !r.isEmpty() && !(r.lower == 0 && r.upper == 0); }
bool excludesZero(const range_t& r) { return r.lower > 0 || r.upper < 0; }
bool overlap(const range_t& a, const range_t& b) { return !a.intersect(b).isEmpty(); }
// Counted in 64 bits, as the full range holds 2^32 values.
int64_t width(const range_t& r) { return r.isEmpty() ? 0 : int64_t(r.upper) - int64_t(r.lower) + 1; }

[[noreturn]] void undefined(const std::string& message, position_t position)
{
    throw UndefinedRangeException(message, position);
}

[[noreturn]] void unsupported(const expression_t& expr)
{
    throw Bug(boost::format("Expression not supported (%1%)") % static_cast<int32_t>(expr.getKind()));
}

// A reference Symbol stands for its referent: its only child.
Symbol* throughReferences(Symbol* s)
{
    // Loops because a reference may stand for another reference.
    while (s && s->isReference && s->first())
        s = s->first();
    return s;
}

} // namespace

range_t truthRange(const range_t& r)
{
    if (r.lower == 0 && r.upper == 0)
        return range_t(0, 0);
    if (excludesZero(r))
        return range_t(1, 1);
    return range_t(0, 1);
}

ExpressionAnalyser::ExpressionAnalyser(Compiler* compiler) : compiler(compiler) {}

// Finds the declaration an expression leads to, whatever its index values: the elements of an
// array share one Symbol, so a[0] and a[i] give the same answer. Null is a normal result, for an
// empty expression, a field of a call's result, an unknown name or a missing scope.
Symbol* ExpressionAnalyser::getSymbol(const expression_t& expr)
{
    if (expr.empty())
        return nullptr;
    switch (expr.getKind()) {
    case ARRAY: {
        Symbol* array = throughReferences(getSymbol(expr[0]));
        return array ? array->first() : nullptr;
    }
    case DOT: {
        if (expr[0].getKind() == FUNCALL)
            return nullptr;
        Symbol* record = throughReferences(getSymbol(expr[0]));
        return record ? record->findChild(expr.getIndex()) : nullptr;
    }
    default: {
        symbol_t symbol = expr.getSymbol();
        return symbol.isNull() || !scope ? nullptr : scope->lookup(symbol);
    }
    }
}

// Goes down through wrapping kinds to a BOOL, LOCATION or RANGE, so an array type gives the range
// of its elements. A type that ends in none of these throws.
range_t ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.getKind()) {
    case CONSTANT:
    case ARRAY:
    case LABEL:
    case REF:
    case URGENT:
    case COMMITTED:
    case META:
        if (type.size() > 0)
            return getRange(type[0]);
        break;
    case BOOL:
    case LOCATION:
        return range_t(0, 1);
    case RANGE: {
        auto [lower, upper] = type.getRange();
        int32_t lo = compiler->evaluateConstant(lower);
        int32_t hi = compiler->evaluateConstant(upper);
        return range_t(lo, hi);
    }
    default:
        break;
    }
    undefined("ExpressionAnalyser::getRange(type_t): " + type.toString(),
              type.unknown() ? position_t() : type.getPosition());
}

range_t ExpressionAnalyser::rangeOfTypeAt(const type_t& type, const expression_t& expr)
{
    try {
        return getRange(type);
    } catch (const UndefinedRangeException& e) {
        // A position whose end lies before its start is taken as carrying no place, so the error
        // is raised again at the expression. Other errors pass through unchanged.
        const position_t at = e.getPosition();
        if (at.end < at.start)
            throw UndefinedRangeException(e.what(), expr.getPosition());
        throw;
    }
}

range_t ExpressionAnalyser::getDeclaredRange(const expression_t& expr)
{
    Symbol* s = getSymbol(expr);
    if (!s)
        return rangeOfTypeAt(expr.getType(), expr);
    // A bound parameter takes its range from the argument: a reference from the type of the
    // argument's Symbol, a value parameter from the argument expression itself. A reference whose
    // argument has no Symbol is treated like a value parameter, and an unbound parameter falls
    // back to its declared type.
    if (s->isParameter) {
        if (s->isReference && !s->value.empty()) {
            if (Symbol* argument = getSymbol(s->value))
                return rangeOfTypeAt(argument->type, expr);
        }
        if (!s->value.empty())
            return getRange(s->value);
        return rangeOfTypeAt(s->type, expr);
    }
    // The stored values can be narrower than the type, so the cells the expression can reach are
    // joined. For a constant array 3, 7, 5 indexed by 0..1 the result is 3..7.
    if (s->type.is(CONSTANT)) {
        PlaceSet places;
        collectPossibleIndex(expr, places);
        range_t result;
        for (const place_t& place : places) {
            Variable* cell = compiler->getVariable(place.second);
            if (!cell)
                throw Bug("Problem in getDeclaredRange(). Please report this.");
            // Constants of function bodies live in static cells: take their range.
            if (cell->isConstant())
                result = result.join(range_t(cell->evaluate(nullptr)));
            else
                result = result.join(range_t(cell->getMin(), cell->getMax()));
        }
        return result;
    }
    return rangeOfTypeAt(s->type, expr);
}

// Gives the range of the value an expression yields. Assignments and increments are only judged by
// their result here; nothing is changed.
range_t ExpressionAnalyser::getRange(const expression_t& expr)
{
    const kind_t kind = expr.getKind();
    switch (kind) {
    case PLUS: case MINUS: case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR:
    case BIT_LSHIFT: case BIT_RSHIFT: case AND: case OR: case MIN: case MAX:
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
        return rangeOfBinary(expr[0], kind, expr[1]);
    case NOT: {
        range_t t = truthRange(getRange(expr[0]));
        // Negation swaps the ends: 1..1 becomes 0..0, while 0..1 stays as it is.
        return range_t(1 - t.upper, 1 - t.lower);
    }
    case ASSIGN:
        // Only values within the target's declared range can be stored, so the rest of the right
        // side's range is cut off.
        return getDeclaredRange(expr[0]).intersect(getRange(expr[1]));
    case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND: case ASSOR:
    case ASSXOR: case ASSLSHIFT: case ASSRSHIFT: {
        int32_t op = 0;
        switch (kind) {
        case ASSPLUS: op = PLUS; break;
        case ASSMINUS: op = MINUS; break;
        case ASSDIV: op = DIV; break;
        case ASSMOD: op = MOD; break;
        case ASSMULT: op = MULT; break;
        case ASSAND: op = BIT_AND; break;
        case ASSOR: op = BIT_OR; break;
        case ASSXOR: op = BIT_XOR; break;
        case ASSLSHIFT: op = BIT_LSHIFT; break;
        default: op = BIT_RSHIFT; break;
        }
        // For x declared 0..10, x += 5 gives 5..15 from the addition and 5..10 after the cut to
        // the declared range.
        return getDeclaredRange(expr[0]).intersect(rangeOfBinary(expr[0], op, expr[1]));
    }
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        return getDeclaredRange(expr);
    case CONSTANT:
        return range_t(expr.getValue());
    case POSTINCREMENT:
    case POSTDECREMENT:
        // The postfix forms yield the old value, so the operand's own range holds.
        return getRange(expr[0]);
    case PREINCREMENT: {
        // For x declared 0..5 the result is 1..5: the lower end moves up, while the upper one is
        // already the declared limit.
        range_t r = getDeclaredRange(expr[0]);
        return fromWide(int64_t(r.lower) + 1, r.upper);
    }
    case PREDECREMENT: {
        range_t r = getDeclaredRange(expr[0]);
        return fromWide(r.lower, int64_t(r.upper) - 1);
    }
    case UNARY_MINUS: {
        range_t r = getRange(expr[0]);
        // The ends trade places. Negating INT_MIN fits in 64 bits but not in int32, so fromWide
        // then answers with the full range.
        return fromWide(-int64_t(r.upper), -int64_t(r.lower));
    }
    case INLINEIF: {
        // A condition that is already decided leaves one branch, which keeps the result narrower
        // than the join of both.
        range_t t = truthRange(getRange(expr[0]));
        if (t.lower == 0 && t.upper == 0)
            return getRange(expr[2]);
        if (t.lower == 1)
            return getRange(expr[1]);
        return getRange(expr[1]).join(getRange(expr[2]));
    }
    case COMMA:
        return getRange(expr[1]);
    case FUNCALL:
        return rangeOfTypeAt(expr.getType(), expr);
    case FORALL:
    case EXISTS:
        return range_t(0, 1);
    case SUM: {
        // As many terms as the bound variable has values, each within the
        // range of the body.
        const range_t values = rangeOfTypeAt(expr[0].getType(), expr);
        const int64_t terms = values.isEmpty() ? 0 : int64_t(values.upper) - int64_t(values.lower) + 1;
        const range_t term = getRange(expr[1]);
        // Four terms of -1..2 give -4..8. Even 2^32 terms of INT_MIN come to -2^63, which still
        // fits in 64 bits.
        return fromWide(terms * term.lower, terms * term.upper);
    }
    default:
        undefined("getRange: " + expr.toString(), expr.getPosition());
    }
}

// Combines the ranges of both operands by interval arithmetic. Both are computed before op is
// looked at, so an operand without a range throws even where the other one would settle the
// result. The ends are widened to 64 bits so that sums and products of them cannot overflow.
range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, int32_t op, const expression_t& right)
{
    const range_t l = getRange(left);
    const range_t r = getRange(right);
    const int64_t l1 = l.lower, l2 = l.upper, r1 = r.lower, r2 = r.upper;
    switch (op) {
    case PLUS:
        return fromWide(l1 + r1, l2 + r2);
    case MINUS:
        return fromWide(l1 - r2, l2 - r1);
    case MULT: {
        // With negative values either end can give the extreme, so all four products are compared:
        // -3..2 times -1..4 gives 3, -12, -2 and 8, hence -12..8.
        int64_t p[] = {l1 * r1, l1 * r2, l2 * r1, l2 * r2};
        return fromWide(*std::min_element(p, p + 4), *std::max_element(p, p + 4));
    }
    case DIV: {
        int64_t d1 = r1, d2 = r2;
        // A product below 1 means the divisor's range touches or spans 0, and 0 must not reach the
        // divisions below. If it spans 0, the divisors nearest to it, -1 and 1, give the largest
        // quotients: 4..10 divided by -2..3 yields -10..10. If one end is 0, that end moves to its
        // neighbour inside the range, so 0..4 becomes 1..4. For 0..0 both signs are tried.
        if (r1 * r2 < 1) {
            if (r1 != 0 && r2 != 0) {
                d1 = -1;
                d2 = 1;
            } else if (r1 != 0) {
                d2 = -1;
            } else if (r2 != 0) {
                d1 = 1;
            } else {
                d1 = 1;
                d2 = -1;
            }
        }
        int64_t q[] = {divide(l1, d1), divide(l1, d2), divide(l2, d1), divide(l2, d2)};
        return fromWide(*std::min_element(q, q + 4), *std::max_element(q, q + 4));
    }
    case MOD: {
        // Two single values give the exact remainder, with the sign of the left operand: -7 % 3 is
        // -1.
        if (r1 == r2 && l1 == l2 && r1 != 0) {
            int32_t v = wrap(l1 % r1);
            return range_t(v, v);
        }
        // Otherwise the remainder is smaller in magnitude than the largest divisor and no larger
        // than the left operand, and 0 is included. For 0..20 % 1..6, m is 6 and the result 0..6.
        int64_t m = std::max(std::abs(r1), std::abs(r2));
        return fromWide(std::min<int64_t>(0, std::max(l1, -m)), std::max<int64_t>(0, std::min(l2, m)));
    }
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR: {
        // Operands within [-(s + 1), s] give results within it too.
        int64_t x = std::max({std::abs(l1), std::abs(l2), std::abs(r1), std::abs(r2)});
        int64_t s = maskAbove(x);
        // One operand without a sign bit is enough to clear it in an AND, whereas OR and XOR need
        // both. For 5..9 & 0..12, x is 12 and s is 15, so the result is 0..15.
        bool nonNegative = op == BIT_AND ? (l1 >= 0 || r1 >= 0) : (l1 >= 0 && r1 >= 0);
        return nonNegative ? fromWide(0, s) : fromWide(-s - 1, s);
    }
    case BIT_LSHIFT:
    case BIT_RSHIFT: {
        // Counts are taken modulo 32; outside 0..31 any count may occur.
        int64_t c1 = r1, c2 = r2;
        if (c1 < 0 || c2 > 31) {
            c1 = 0;
            c2 = 31;
        }
        int64_t v[4];
        int n = 0;
        // A shift is monotonic in the value and in the count, so the four corners hold the
        // extremes: 1..3 << 0..2 gives 1, 4, 3 and 12, hence 1..12. Multiplying by a power of two
        // stands in for a left shift of negative values, and 2^31 * 2^31 still fits in 64 bits.
        for (int64_t a : {l1, l2})
            for (int64_t c : {c1, c2})
                v[n++] = op == BIT_LSHIFT ? a * (int64_t(1) << c) : (a >> c);
        return fromWide(*std::min_element(v, v + 4), *std::max_element(v, v + 4));
    }
    case AND:
        // In the logical and comparison cases the lower end is 1 when the result is certainly true
        // and the upper end is 0 when it is certainly false. Here truth is certain if neither side
        // can be 0, and possible if both can be nonzero.
        return range_t(!l.contains(0) && !r.contains(0) ? 1 : 0, holdsNonZero(l) && holdsNonZero(r) ? 1 : 0);
    case OR:
        return range_t(excludesZero(l) || excludesZero(r) ? 1 : 0, holdsNonZero(l) || holdsNonZero(r) ? 1 : 0);
    case MIN:
        return range_t(std::min(l.lower, r.lower), std::min(l.upper, r.upper));
    case MAX:
        return range_t(std::max(l.lower, r.lower), std::max(l.upper, r.upper));
    case LT:
        // Certain if even the largest left value is below the smallest right one, possible if the
        // smallest left value is below the largest right one: 0..3 < 3..5 gives 0..1. The other
        // order comparisons work alike.
        return range_t(l2 < r1, l1 < r2);
    case LE:
        return range_t(l2 <= r1, l1 <= r2);
    case EQ:
        // Equality is certain only when both sides are the same single value, so that their join
        // has width 1. It is possible as soon as the ranges share a value; NEQ is the mirror
        // image.
        return range_t(width(l.join(r)) < 2 ? 1 : 0, overlap(l, r) ? 1 : 0);
    case NEQ:
        return range_t(overlap(l, r) ? 0 : 1, width(l.join(r)) > 1 ? 1 : 0);
    case GE:
        return range_t(l1 >= r2, l2 >= r1);
    case GT:
        return range_t(l1 > r2, l2 > r1);
    default:
        undefined("rangeOfBinary: " + left.toString() + " " + right.toString(), left.getPosition());
    }
}

// Adds the places an expression may denote as an object, not the places it reads on the way.
// Expressions that only yield a value add nothing, and neither does an unknown name or a reference
// without an argument, whose value is empty.
void ExpressionAnalyser::collectPossibleIndex(const expression_t& expr, PlaceSet& places)
{
    if (expr.empty())
        return;
    const kind_t kind = expr.getKind();
    switch (kind) {
    case CONSTANT: case POSTINCREMENT: case POSTDECREMENT: case UNARY_MINUS: case LIST: case SYNC:
    case DEADLOCK: case FUNCALL:
    case PLUS: case MINUS: case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR:
    case BIT_LSHIFT: case BIT_RSHIFT: case AND: case OR: case MIN: case MAX: case RATE:
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
    case NOT: case FORALL: case EXISTS: case SUM:
    case EF: case EG: case AF: case AG: case LEADSTO:
        return;
    case IDENTIFIER: {
        Symbol* s = scope ? scope->lookup(expr.getSymbol()) : nullptr;
        if (!s)
            return;
        if (s->isReference) {
            if (!s->isParameter)
                throw Bug(boost::format("Not Implemented: %1%") % __PRETTY_FUNCTION__);
            // A reference has no cells of its own to report; the places are those of the argument
            // bound to it.
            collectPossibleIndex(s->value, places);
            return;
        }
        // The offset is absolute from here on; the array and record cases only add relative
        // distances to it.
        places.insert(place_t(s, static_cast<uint32_t>(s->getAbsoluteOffset())));
        return;
    }
    case ARRAY: {
        range_t index = getRange(expr[1]);
        PlaceSet arrays;
        collectPossibleIndex(expr[0], arrays);
        for (const place_t& place : arrays) {
            Symbol* array = place.first;
            Symbol* element = array->first();
            if (!element)
                continue;
            // Clips the index range to the array's bounds and counts from its first element. With
            // bounds 2..5, index 0..3, element size 2 and the array at cell 10, k runs from 0 to 1
            // and gives cells 10 and 12. An index wholly outside leaves from > to and adds
            // nothing.
            int64_t from = int64_t(std::max(index.lower, array->lower)) - array->lower;
            int64_t to = int64_t(std::min(index.upper, array->upper)) - array->lower;
            for (int64_t k = from; k <= to; ++k)
                places.insert(place_t(element, static_cast<uint32_t>(place.second + k * element->size)));
        }
        return;
    }
    case DOT: {
        PlaceSet records;
        collectPossibleIndex(expr[0], records);
        for (const place_t& place : records) {
            Symbol* field = place.first->findChild(expr.getIndex());
            if (!field)
                continue;
            if (field->isReference) {
                if (!field->isParameter)
                    throw Bug(boost::format("Not Implemented: %1%") % __PRETTY_FUNCTION__);
                collectPossibleIndex(field->value, places);
                continue;
            }
            places.insert(place_t(field, static_cast<uint32_t>(place.second + field->offset)));
        }
        return;
    }
    case PREINCREMENT: case PREDECREMENT:
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND:
    case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
        // These forms denote their target after the update, so the target's places count.
        collectPossibleIndex(expr[0], places);
        return;
    case INLINEIF:
        // Either branch may be chosen, so both contribute.
        collectPossibleIndex(expr[1], places);
        collectPossibleIndex(expr[2], places);
        return;
    case COMMA:
        collectPossibleIndex(expr[1], places);
        return;
    default:
        unsupported(expr);
    }
}

// Covers whole objects: for an array or record each of its cells is added.
void ExpressionAnalyser::collectCells(const expression_t& expr, CellSet& cells)
{
    PlaceSet places;
    collectPossibleIndex(expr, places);
    expandPlaces(places, cells);
}

// Adds the cells read while evaluating an expression, but not the place the expression itself
// denotes, because only the user of the result knows whether it is read or written. A parent that
// uses the value therefore calls collectCells on the operand as well. For a[i] = b[j] this gives
// i, j and the possible cells of b[j], but not those of a[i].
void ExpressionAnalyser::collectReads(const expression_t& expr, CellSet& cells)
{
    if (expr.empty())
        return;
    switch (expr.getKind()) {
    case PLUS: case MINUS: case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR:
    case BIT_LSHIFT: case BIT_RSHIFT: case AND: case OR: case MIN: case MAX:
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        collectCells(expr[0], cells);
        collectCells(expr[1], cells);
        return;
    case RATE: case NOT: case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT:
    case UNARY_MINUS:
        collectReads(expr[0], cells);
        collectCells(expr[0], cells);
        return;
    case FORALL: case EXISTS: case SUM:
        // The body's value is read as a whole, so its own places count too.
        collectReads(expr[1], cells);
        collectCells(expr[1], cells);
        return;
    case ASSIGN:
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        collectCells(expr[1], cells);
        return;
    case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND: case ASSOR:
    case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
        // A compound assignment reads its target before it writes it.
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        collectCells(expr[0], cells);
        collectCells(expr[1], cells);
        return;
    case IDENTIFIER:
    case CONSTANT:
        return;
    case ARRAY:
        // Finding the element reads the index; the element itself is left to the parent.
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        collectCells(expr[1], cells);
        return;
    case LIST:
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectReads(expr[i], cells);
            collectCells(expr[i], cells);
        }
        return;
    case DOT:
    case SYNC:
        collectReads(expr[0], cells);
        return;
    case COMMA:
        // The left value is discarded, so only the reads inside it count; the right one is the
        // result and is left to the parent.
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        return;
    case INLINEIF:
        collectReads(expr[0], cells);
        collectReads(expr[1], cells);
        collectReads(expr[2], cells);
        // Only the condition is used here. The branches' own places reach the parent through
        // collectPossibleIndex.
        collectCells(expr[0], cells);
        return;
    case FUNCALL:
        // Operand 0 is the function, so the arguments start at 1.
        for (uint32_t i = 1; i < expr.getSize(); ++i) {
            collectReads(expr[i], cells);
            collectCells(expr[i], cells);
        }
        if (expr[0].getKind() != DOT)
            collectFunctionReads(compiler, getSymbol(expr[0]), cells);
        return;
    default:
        unsupported(expr);
    }
}

// Adds only cells that are written for certain, in contrast to collectPossibleWrites. Whatever
// depends on a choice or on an unknown index is left out, and calls add nothing.
void ExpressionAnalyser::collectWrites(const expression_t& expr, CellSet& cells)
{
    if (expr.empty())
        return;
    switch (expr.getKind()) {
    case IDENTIFIER:
    case CONSTANT:
    case FUNCALL:
        return;
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND:
    case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT: {
        collectWrites(expr[0], cells);
        if (expr.getSize() > 1)
            collectWrites(expr[1], cells);
        // A target with several possible places, such as a[i] with i in 0..3, has no single cell
        // that is sure to be written. With one place, all cells of the object are.
        if (auto place = uniquePlace(expr[0])) {
            for (int32_t i = 0; i < place->first->size; ++i)
                cells.insert(place->second + static_cast<uint32_t>(i));
        }
        return;
    }
    case PLUS: case MINUS: case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR:
    case BIT_LSHIFT: case BIT_RSHIFT: case MIN: case MAX:
    case LT: case LE: case EQ: case NEQ: case GE: case GT:
    case ARRAY: case COMMA:
        collectWrites(expr[0], cells);
        collectWrites(expr[1], cells);
        return;
    case AND:
    case OR:
        // The right operand may be skipped by short-circuit evaluation, so its writes are not
        // certain.
        collectWrites(expr[0], cells);
        return;
    case RATE: case NOT: case UNARY_MINUS: case DOT: case SYNC:
        collectWrites(expr[0], cells);
        return;
    case FORALL: case EXISTS: case SUM:
        collectWrites(expr[1], cells);
        return;
    case INLINEIF: {
        collectWrites(expr[0], cells);
        CellSet a, b;
        collectWrites(expr[1], a);
        collectWrites(expr[2], b);
        // Only cells written in both branches are certain. The algorithm needs both sets in
        // ascending order.
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(cells, cells.end()));
        return;
    }
    default:
        unsupported(expr);
    }
}

// Adds every cell a write might reach, going into called functions. The walked set holds the
// functions already entered, so each body is visited once per set and functions that call each
// other cannot loop forever.
void ExpressionAnalyser::collectPossibleWrites(const expression_t& expr, CellSet& cells,
                                               std::set<const Symbol*>& walked)
{
    if (expr.empty())
        return;
    for (uint32_t i = 0; i < expr.getSize(); ++i)
        collectPossibleWrites(expr[i], cells, walked);
    switch (expr.getKind()) {
    case ASSIGN: case ASSPLUS: case ASSMINUS: case ASSDIV: case ASSMOD: case ASSMULT: case ASSAND:
    case ASSOR: case ASSXOR: case ASSLSHIFT: case ASSRSHIFT:
    case POSTINCREMENT: case PREINCREMENT: case POSTDECREMENT: case PREDECREMENT:
        collectCells(expr[0], cells);
        return;
    case FUNCALL: {
        // An argument may be bound to a reference parameter and written through it, so the places
        // of all arguments count.
        for (uint32_t i = 1; i < expr.getSize(); ++i)
            collectCells(expr[i], cells);
        if (expr[0].getKind() == DOT)
            return;
        Symbol* function = getSymbol(expr[0]);
        // The insertion comes last in this test, so only a real function is marked as walked.
        if (!function || !function->record || !function->type.is(FUNCTION) || !walked.insert(function).second)
            return;
        auto* record = static_cast<function_t*>(function->record);
        if (!record->body)
            return;
        // The body in its own scope: its reference parameters denote nothing
        // there, their arguments are counted above.
        base::Pointer<ExpressionAnalyser> inner = new ExpressionAnalyser(compiler);
        inner->setScope(function);
        // Passes on the same cells and walked sets, so the writes of nested calls gather in one
        // result.
        FunctionAnalyserWrite writer(*inner, cells, walked);
        record->body->accept(&writer);
        return;
    }
    default:
        return;
    }
}

// Gives the place only if there is exactly one; none and several both yield nullopt.
std::optional<place_t> ExpressionAnalyser::uniquePlace(const expression_t& expr)
{
    PlaceSet places;
    collectPossibleIndex(expr, places);
    if (places.size() != 1)
        return std::nullopt;
    return *places.begin();
}

void expandPlaces(const PlaceSet& places, CellSet& cells)
{
    // A place at offset 10 of size 3 becomes cells 10, 11 and 12.
    for (const place_t& place : places)
        for (int32_t i = 0; i < place.first->size; ++i)
            cells.insert(place.second + static_cast<uint32_t>(i));
}

// Adds the cells a function's body reads. The result does not depend on the call, as the arguments
// are handled by the caller, so it is kept in the compiler and the body need not be walked again
// for later calls.
void collectFunctionReads(Compiler* compiler, Symbol* function, CellSet& cells)
{
    if (!function || !function->record || !function->type.is(FUNCTION))
        return;
    auto* record = static_cast<function_t*>(function->record);
    if (!record->body)
        return;
    if (const CellSet* known = compiler->findFunctionReads(function)) {
        cells.insert(known->begin(), known->end());
        return;
    }
    // Collected apart from cells, which may already hold reads of the caller that must not be
    // stored under this function.
    CellSet reads;
    base::Pointer<ExpressionAnalyser> analyser = new ExpressionAnalyser(compiler);
    analyser->setScope(function);
    FunctionAnalyserRead reader(*analyser, reads);
    record->body->accept(&reader);
    compiler->storeFunctionReads(function, reads);
    cells.insert(reads.begin(), reads.end());
}

// Receives an expression of the function body and adds its possible writes; walked goes along so
// that calls inside the body obey the same limit.
void FunctionAnalyserWrite::visitExpression(expression_t expr)
{
    analyser.collectPossibleWrites(expr, cells, walked);
}

void FunctionAnalyserRead::visitExpression(expression_t expr)
{
    if (expr.empty())
        return;
    // Covers the reads inside the expression, such as its indices; the place it denotes is added
    // next.
    analyser.collectReads(expr, cells);
    // A bare condition or returned lvalue is read as a whole.
    analyser.collectCells(expr, cells);
}
