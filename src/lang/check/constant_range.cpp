/*
 * Bounds an integer expression by interval arithmetic over its tree, without running the model.
 * constantRangeOf starts evaluate at depth 0, which recurses into operands, constant initialisers
 * and the bounds of declared ranges, adding one to the depth at each descent. Results pass through
 * make, so an endpoint that feeds the next operator lies within kSaturation. An empty optional
 * means unknown and travels upwards, except where a declared range can stand in for it.
 */
#include "lang/check/constant_range.h"

#include <algorithm>

#include "lang/function.h"

namespace ORVA {

using namespace Constants;

namespace {

// Saturation keeps every product of two endpoints within 64 bits.
constexpr int64_t kSaturation = int64_t(1) << 31;
// Constant initialisers may name other constants; a chain this long is not
// worth following.
constexpr int kMaxDepth = 32;

using range = std::optional<value_range_t>;

int64_t saturate(int64_t value) { return std::clamp(value, -kSaturation, kSaturation); }

range make(int64_t lower, int64_t upper) { return value_range_t{saturate(lower), saturate(upper)}; }

range single(int64_t value) { return make(value, value); }

bool isSingle(const range& r) { return r && r->lower == r->upper; }

range evaluate(const expression_t& expr, int depth);

// The declared range of the expression's type, when its bounds are known.
range declaredRange(const expression_t& expr, int depth)
{
    type_t type = expr.getType();
    if (type.is(BOOL))
        return make(0, 1);
    if (!type.is(RANGE))
        return std::nullopt;
    auto [lowerBound, upperBound] = type.getRange();
    if (lowerBound.empty() || upperBound.empty())
        return std::nullopt;
    range lower = evaluate(lowerBound, depth + 1);
    range upper = evaluate(upperBound, depth + 1);
    if (!lower || !upper)
        return std::nullopt;
    return make(lower->lower, upper->upper);
}

// A constant with a known initialiser gives the tighter answer: 'const int[0,10] N = 4' yields
// [4,4], not [0,10]. A LIST is skipped because it holds several values, and an initialiser that
// cannot be bounded falls back to the declared type.
range identifierRange(const expression_t& expr, int depth)
{
    symbol_t symbol = expr.getSymbol();
    if (!symbol.isNull() && symbol.getType().isConstant()) {
        variable_t* variable = variableOf(symbol);
        if (variable && !variable->initialiser.empty() && variable->initialiser.getKind() != LIST) {
            if (range r = evaluate(variable->initialiser, depth + 1))
                return r;
        }
    }
    return declaredRange(expr, depth);
}

// A negative operand can change which pair of endpoints is extreme, so the four products are
// compared: [-2,3] times [4,5] gives -8, -10, 12 and 15, hence [-10,15].
range product(const value_range_t& a, const value_range_t& b)
{
    int64_t p[] = {a.lower * b.lower, a.lower * b.upper, a.upper * b.lower, a.upper * b.upper};
    return make(*std::min_element(p, p + 4), *std::max_element(p, p + 4));
}

// Operators that are only followed when both operands are single values.
range exact(kind_t kind, int64_t a, int64_t b)
{
    switch (kind) {
    case DIV:
        return b == 0 ? std::nullopt : single(a / b);
    case MOD:
        return b == 0 ? std::nullopt : single(a % b);
    case BIT_LSHIFT:
        // A shift of at most 31 keeps the product of a saturated operand within 2^62; multiplying
        // also handles a negative operand.
        return (b < 0 || b > 31) ? std::nullopt : single(a * (int64_t(1) << b));
    case BIT_RSHIFT:
        return (b < 0 || b > 31) ? std::nullopt : single(a >> b);
    default:
        return std::nullopt;
    }
}

range evaluate(const expression_t& expr, int depth)
{
    if (expr.empty() || depth > kMaxDepth)
        return std::nullopt;
    switch (expr.getKind()) {
    case CONSTANT:
        return single(expr.getValue());
    case IDENTIFIER:
        return identifierRange(expr, depth);
    case UNARY_MINUS: {
        range a = evaluate(expr[0], depth + 1);
        return a ? make(-a->upper, -a->lower) : std::nullopt;
    }
    case PLUS:
    case MINUS:
    case MULT:
    case MIN:
    case MAX:
    case DIV:
    case MOD:
    case BIT_LSHIFT:
    case BIT_RSHIFT: {
        range a = evaluate(expr[0], depth + 1);
        range b = evaluate(expr[1], depth + 1);
        if (!a || !b)
            return declaredRange(expr, depth);
        switch (expr.getKind()) {
        case PLUS:
            return make(a->lower + b->lower, a->upper + b->upper);
        case MINUS:
            // The smallest difference takes the largest subtrahend: [0,10] - [2,3] is [-3,8].
            return make(a->lower - b->upper, a->upper - b->lower);
        case MULT:
            return product(*a, *b);
        case MIN:
            return make(std::min(a->lower, b->lower), std::min(a->upper, b->upper));
        case MAX:
            return make(std::max(a->lower, b->lower), std::max(a->upper, b->upper));
        default:
            if (isSingle(a) && isSingle(b))
                return exact(expr.getKind(), a->lower, b->lower);
            return std::nullopt;
        }
    }
    case INLINEIF: {
        range a = evaluate(expr[1], depth + 1);
        range b = evaluate(expr[2], depth + 1);
        // No fallback to the declared range here: typeOperator gives the node the type of its
        // first branch, whose bounds need not cover the second.
        if (!a || !b)
            return std::nullopt;
        return make(std::min(a->lower, b->lower), std::max(a->upper, b->upper));
    }
    default:
        return declaredRange(expr, depth);
    }
}

} // namespace

std::optional<value_range_t> constantRangeOf(const expression_t& expr) { return evaluate(expr, 0); }

} // namespace ORVA
