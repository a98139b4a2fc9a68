/*
 * Fills location records and passes visitors on to them. Construction and each new invariant raise
 * the shared edit count, so a summary that remembers the count can tell it is stale.
 */
#include "model/location.h"

#include <ostream>

#include "base/hash.h"
#include "model/edge.h"

Location::Location(int32_t id, int32_t number, int32_t process, std::string name, bool committed, bool urgent)
    : id(id), keyTerm(base_mix_word(static_cast<uint32_t>(id))), number(number), committed(committed), urgent(urgent),
      name(std::move(name)), process(process)
{
    edited();
}

Location::~Location() = default;

void Location::setInvariant(const base::Pointer<Expression>& e, std::string text)
{
    invariant = e;
    invariantText = std::move(text);
    const auto* constant = dynamic_cast<const Constant*>(e.get());
    // No expression or a nonzero constant holds everywhere; a constant 0 does not, and a
    // non-constant expression is never evaluated here.
    trivialInvariant = !e || (constant != nullptr && constant->getValue() != 0);
    edited();
    // Only inserts: reads of an earlier invariant stay active.
    if (e) activeVariables.insert(e->getReads().begin(), e->getReads().end());
}

void Location::printInvariant(std::ostream& out) const { out << "{ " << invariantText << "}\n"; }

void Location::addClockRate(const base::Pointer<Expression>& clock, const base::Pointer<Expression>& rate)
{
    clockRates.emplace_back(clock, rate);
}

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(this); }
