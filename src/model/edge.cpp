#include "model/edge.h"

#include <ostream>

#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"

int32_t Edge::constantTruth(const base::Pointer<Expression>& e)
{
    const auto* constant = dynamic_cast<const Constant*>(e.get());
    return !e ? 1 : constant != nullptr ? int32_t(constant->getValue() != 0) : VARIES;
}

void Edge::setGuard(const base::Pointer<Expression>& g, const base::Pointer<Expression>& cg, std::string text)
{
    guard = g;
    clockGuard = cg;
    guardText = std::move(text);
    guardValue = constantTruth(g);
    clockGuardValue = constantTruth(cg);
}

void Edge::setSync(const base::Pointer<Expression>& s, std::set<int32_t> values, std::string text)
{
    sync = s;
    const auto* constant = dynamic_cast<const Constant*>(s.get());
    syncVaries = s && constant == nullptr;
    syncValue = constant != nullptr ? constant->getValue() : 0;
    channelValues = std::move(values);
    syncText = std::move(text);
}

void Edge::setUpdate(const base::Pointer<Expression>& u, std::string text)
{
    update = u;
    updateActs = u && dynamic_cast<const Constant*>(u.get()) == nullptr;
    possibleWrites = u ? u->getWrites() : VariableSet();
    updateText = std::move(text);
}

VariableSet Edge::getWrittenVariables() const { return update ? update->getWrites() : VariableSet(); }

VariableSet Edge::getReadVariables() const
{
    VariableSet result;
    for (const base::Pointer<Expression>* e : {&clockGuard, &guard, &sync, &update})
        if (*e) result.insert((*e)->getReads().begin(), (*e)->getReads().end());
    return result;
}

void Edge::writeIds(std::ostream& out) const
{
    out << (process ? process->getIndex() : -1) << ' ' << templateEdge + 1 << ' ';
}

void Edge::print(std::ostream&) const { throw Bug("Edge::print() should NOT be used !!"); }

void Edge::printIndented(std::ostream& out, int indent) const
{
    std::string tabs(indent > 0 ? static_cast<size_t>(indent) : 0, '\t');
    const std::string& owner = process ? process->getName() : std::string();
    out << tabs << owner << '.' << (source ? source->getName() : std::string()) << "->" << owner << '.'
        << (target ? target->getName() : std::string()) << " { " << tabs << guardText << ", " << syncText << ", "
        << updateText << " }";
}

void Edge::accept(ModelVisitor& visitor) { visitor.visitEdge(this); }
