// The scalar-set information the compiler collects while it lays out cells:
// for every scalar set, which processes, variables and clocks belong to each
// element and which variables hold element values. The symmetry filter reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <vector>

#include "lang/expression.h"
#include "lang/type.h"

class Variable;

/// Records the parts of every scalar set while the compiler opens one level per
/// laid-out array or unbound process parameter and one index per element.
class ScalarInfo {
public:
    /// The parts of one element of a scalar set; the Variables are the System's (not owned).
    struct element_t {
        int32_t id = 0;
        std::vector<int32_t> locations;        // process indices
        std::vector<Variable*> variables;      // state variables, in layout order
        std::vector<Variable*> metaVariables;  // meta variables, in layout order
        std::vector<int32_t> clocks;           // clock indices
    };

    /// One scalar set: its type, the variables holding element numbers and its elements.
    struct scalarset_t {
        uint32_t size = 0;
        ORVA::type_t type;
        std::vector<Variable*> data;     // state variables of the scalar-set type
        std::vector<Variable*> metadata; // meta variables of the scalar-set type
        std::vector<element_t> elements; // size entries, entry i with id i
    };

    /// Evaluates a range bound at compile time (the compiler's constant evaluation).
    using Evaluator = std::function<int32_t(const ORVA::expression_t&)>;

    /// Empty information; bounds of new scalar sets are computed with evaluate.
    explicit ScalarInfo(Evaluator evaluate);

    /// Opens a level for an array or parameter over the index type; a type that
    /// is no scalar set opens a level without one.
    void enterScalarset(const ORVA::type_t& indexType);
    /// Closes the innermost level, adding its parts to its scalar set's elements.
    void leaveScalarset();
    /// Brackets the layout of one element of the innermost level.
    void pushIndex(uint32_t element);
    void popIndex();

    /// Record a part under the current element of every open level.
    void addLocation(int32_t process);
    void addClock(int32_t clock);
    /// As above; a variable of a scalar-set type is also listed in that set's data.
    void addVariable(const ORVA::type_t& type, Variable* variable);
    void addMetaVariable(const ORVA::type_t& type, Variable* variable);

    /// The scalar set of the type, created (with its elements) on first use.
    scalarset_t& findScalarset(const ORVA::type_t& type);
    /// Whether no scalar set was recorded.
    bool isEmpty() const { return scalarsets.empty(); }
    /// Every scalar set found, in order of first appearance.
    const std::list<scalarset_t>& getScalarsets() const { return scalarsets; }

private:
    element_t& currentElement(size_t level);

    std::vector<uint32_t> indices;
    std::vector<scalarset_t*> levels;                           // null: not a scalar set
    std::vector<std::map<uint32_t, element_t>> elementMaps;
    std::list<scalarset_t> scalarsets;                           // stable addresses
    Evaluator evaluate;
};

/// Whether two types name the same scalar set: both, below reference, constant
/// and meta prefixes, are named types with equal names.
bool isSameScalarset(const ORVA::type_t& a, const ORVA::type_t& b);

/// Writes the scalar-set dump (debugging aid) to the stream.
void printScalarsetInfo(std::ostream& out, const std::list<ScalarInfo::scalarset_t>& scalarsets);
/// Writes the scalar-set dump to standard error.
void printScalarsetInfo(const std::list<ScalarInfo::scalarset_t>& scalarsets);
