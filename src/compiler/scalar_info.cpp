/*
 * Collects which processes, clocks and variables lie under each element of a scalar set, and
 * prints the result. While arrays and parameters are laid out, a stack of levels and a stack of
 * indices describe the current position, and each added part is filed under the index of every
 * open level. The parts wait in a map per level and reach the scalar set when that level is left.
 * Calls must therefore nest: enter, then push, add and pop for each element, then leave.
 */
#include "compiler/scalar_info.h"

#include <iostream>
#include <utility>

#include "model/variable.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

type_t withoutQualifiers(type_t type)
{
    // Peels the three qualifiers in whatever order they are nested and stops at the first other
    // kind, so const meta S and S compare alike.
    while (type.size() > 0 &&
           (type.getKind() == REF || type.getKind() == CONSTANT || type.getKind() == META))
        type = type[0];
    return type;
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// A type without a name matches nothing, not even itself.
bool isSameScalarset(const type_t& a, const type_t& b)
{
    type_t x = withoutQualifiers(a);
    type_t y = withoutQualifiers(b);
    return x.getKind() == LABEL && y.getKind() == LABEL && x.size() > 0 && y.size() > 0 &&
           x.getLabel(0) == y.getLabel(0);
}

ScalarInfo::ScalarInfo(Evaluator evaluator) : evaluate(std::move(evaluator)) {}

void ScalarInfo::enterScalarset(const type_t& indexType)
{
    // The pointer stays valid while more sets are found, because a list does not move its entries.
    // Both stacks grow here together and shrink together in leaveScalarset.
    levels.push_back(indexType.is(SCALAR) ? &findScalarset(indexType) : nullptr);
    elementMaps.emplace_back();
}

void ScalarInfo::leaveScalarset()
{
    if (levels.empty())
        return;
    // For a level without a scalar set the collected parts are dropped. Otherwise they are
    // appended, so two arrays over the same set add up in its elements.
    if (scalarset_t* set = levels.back()) {
        for (auto& [key, parts] : elementMaps.back()) {
            // Well-typed models index a scalar set only by its own elements.
            if (key >= set->elements.size())
                continue;
            element_t& element = set->elements[key];
            append(element.locations, parts.locations);
            append(element.clocks, parts.clocks);
            append(element.variables, parts.variables);
            append(element.metaVariables, parts.metaVariables);
        }
    }
    levels.pop_back();
    elementMaps.pop_back();
}

void ScalarInfo::pushIndex(uint32_t element) { indices.push_back(element); }

void ScalarInfo::popIndex()
{
    if (!indices.empty())
        indices.pop_back();
}

ScalarInfo::element_t& ScalarInfo::currentElement(size_t level)
{
    // Each open level has pushed its index before its parts are laid out.
    uint32_t key = level < indices.size() ? indices[level] : 0;
    // Inside element 2 of the outer array and element 1 of the inner one, level 0 uses key 2 and
    // level 1 uses key 1. The entry is created on first use.
    element_t& element = elementMaps[level][key];
    element.id = static_cast<int32_t>(key);
    return element;
}

void ScalarInfo::addLocation(int32_t process)
{
    for (size_t k = 0; k < levels.size(); ++k)
        currentElement(k).locations.push_back(process);
}

void ScalarInfo::addClock(int32_t clock)
{
    for (size_t k = 0; k < levels.size(); ++k)
        currentElement(k).clocks.push_back(clock);
}

void ScalarInfo::addVariable(const type_t& type, Variable* variable)
{
    // A variable that holds an element is listed with its set even when no level is open; the loop
    // below records where it lies, which is a separate matter.
    if (type.is(SCALAR))
        findScalarset(type).data.push_back(variable);
    for (size_t k = 0; k < levels.size(); ++k)
        currentElement(k).variables.push_back(variable);
}

void ScalarInfo::addMetaVariable(const type_t& type, Variable* variable)
{
    if (type.is(SCALAR))
        findScalarset(type).metadata.push_back(variable);
    for (size_t k = 0; k < levels.size(); ++k)
        currentElement(k).metaVariables.push_back(variable);
}

ScalarInfo::scalarset_t& ScalarInfo::findScalarset(const type_t& type)
{
    // Types that isSameScalarset does not match to a recorded set fall through and get a new one.
    for (scalarset_t& set : scalarsets)
        if (isSameScalarset(set.type, type))
            return set;
    auto [lowerBound, upperBound] = type.getRange();
    int64_t lower = evaluate(lowerBound);
    int64_t upper = evaluate(upperBound);
    scalarset_t& set = scalarsets.emplace_back();
    set.type = type;
    // Both bounds are inclusive: 0..3 gives 4 elements, and reversed bounds give an empty set. The
    // 64-bit operands keep the difference from overflowing.
    set.size = upper >= lower ? static_cast<uint32_t>(upper - lower + 1) : 0;
    set.elements.resize(set.size);
    // Numbering starts at 0 whatever the lower bound is, so 2..4 has the ids 0, 1 and 2.
    for (uint32_t i = 0; i < set.size; ++i)
        set.elements[i].id = static_cast<int32_t>(i);
    return set;
}

namespace {

void printVariables(std::ostream& out, const std::vector<Variable*>& variables)
{
    out << "{";
    for (size_t i = 0; i < variables.size(); ++i)
        out << (i ? "," : "") << variables[i]->getName();
    out << "}";
}

void printNumbers(std::ostream& out, const std::vector<int32_t>& numbers)
{
    out << "{";
    for (size_t i = 0; i < numbers.size(); ++i)
        out << (i ? "," : "") << numbers[i];
    out << "}";
}

} // namespace

void printScalarsetInfo(std::ostream& out, const std::list<ScalarInfo::scalarset_t>& scalarsets)
{
    out << "*** Compiled Scalarset Info ***\n"
        << "Number of scalarsets = " << scalarsets.size() << "\n";
    // The number printed is the position in the list, which is the order of first appearance.
    size_t i = 0;
    for (const ScalarInfo::scalarset_t& set : scalarsets) {
        out << i++ << ":\tsize =     " << set.size << "\n";
        out << "  \ttype =     " << set.type.toString() << "\n";
        out << "  \tdata =     ";
        printVariables(out, set.data);
        out << "\n  \tmetadata = ";
        printVariables(out, set.metadata);
        out << "\n  \telement data:\n";
        for (const ScalarInfo::element_t& element : set.elements) {
            out << "  \t\t" << element.id << ":" << "  \tlocations: ";
            printNumbers(out, element.locations);
            out << "\n  \t\t\tvariables: ";
            printVariables(out, element.variables);
            out << "\n  \t\t\tmeta vars: ";
            printVariables(out, element.metaVariables);
            out << "\n  \t\t\tclocks:    ";
            printNumbers(out, element.clocks);
            out << "\n";
        }
    }
}

void printScalarsetInfo(const std::list<ScalarInfo::scalarset_t>& scalarsets)
{
    printScalarsetInfo(std::cerr, scalarsets);
}
