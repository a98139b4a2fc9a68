// The classes of expression types the type checker's rules test: values, clock
// expressions and the predicate chain integral < invariant < guard < constraint <
// formula, with invariant-with-rates beside it. An empty expression passes none.
#pragma once

#include "lang/expression.h"

namespace ORVA {
namespace typeclass {

inline type_t typeOf(const expression_t& e) { return e.empty() ? type_t() : e.getType(); }

/// int or bool.
inline bool isIntegral(const expression_t& e) { return typeOf(e).isIntegral(); }
/// int only.
inline bool isInteger(const expression_t& e) { return typeOf(e).is(Constants::INT); }
inline bool isClock(const expression_t& e) { return typeOf(e).is(Constants::CLOCK); }
inline bool isDiff(const expression_t& e) { return typeOf(e).is(Constants::DIFF); }
inline bool isCost(const expression_t& e) { return typeOf(e).is(Constants::COST); }
inline bool isRate(const expression_t& e) { return typeOf(e).is(Constants::RATE); }
inline bool isVoid(const expression_t& e) { return typeOf(e).is(Constants::VOID_TYPE); }
inline bool isInvariant(const expression_t& e) { return typeOf(e).isInvariant(); }
/// An invariant with rates, an invariant or integral.
inline bool isInvariantWithRates(const expression_t& e)
{
    return typeOf(e).isInvariant() || typeOf(e).is(Constants::INVARIANT_WR);
}
inline bool isGuard(const expression_t& e) { return typeOf(e).isGuard(); }
inline bool isConstraint(const expression_t& e) { return typeOf(e).isConstraint(); }
inline bool isFormula(const expression_t& e) { return typeOf(e).isFormula(); }

} // namespace typeclass
} // namespace ORVA
