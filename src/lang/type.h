// The model language's types: immutable trees of kind nodes with labelled
// children, shared through counted handles. Modifiers (const, urgent, meta...)
// are wrapper nodes; bounds and sizes are expressions held by the nodes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "lang/constants.h"
#include "lang/position.h"

namespace ORVA {

class expression_t;
class frame_t;
class symbol_t;

/// Counted handle of a type record; the empty handle is the unknown type.
/// Equality and order are those of the record's identity.
class type_t {
public:
    /// The empty (unknown) type.
    type_t() = default;
    type_t(const type_t& other);
    type_t(type_t&& other) noexcept : data(other.data) { other.data = nullptr; }
    /// Shares the new record before releasing the old one (self-assignment is safe).
    type_t& operator=(const type_t& other);
    type_t& operator=(type_t&& other) noexcept;
    ~type_t();

    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const;

    /// The node's kind; UNKNOWN for the empty handle.
    Constants::kind_t getKind() const;
    /// True for the empty handle or a node of kind UNKNOWN.
    bool unknown() const;
    /// Whether the node's kind is a modifier wrapper (false for the empty handle).
    bool isPrefix() const;

    // Plain accessors: the handle must not be empty, indices below size().
    uint32_t size() const;
    type_t operator[](uint32_t i) const;
    type_t get(uint32_t i) const;
    const std::string& getLabel(uint32_t i) const;
    const position_t& getPosition() const;
    /// The held expression (a range bound); empty when there is none.
    expression_t getExpression() const;
    /// The number of levels of the tree of types: 1 for a node without
    /// children, 0 when empty; held expressions do not count (depth_limit.h).
    uint32_t getDepth() const;

    /// Kind test looking through prefixes, ranges, references and labels.
    bool is(Constants::kind_t kind) const;
    /// The predicate chain: integral < invariant < guard < constraint < formula.
    bool isIntegral() const;
    bool isInvariant() const;
    bool isGuard() const;
    bool isConstraint() const;
    bool isFormula() const;
    /// Whether every part is constant (a struct: all fields).
    bool isConstant() const;
    /// Whether no part is constant (a struct: no field).
    bool isNonConstant() const;

    /// The first node below prefixes, ranges, labels and references (shared).
    type_t stripPrefixes() const;
    /// Strips prefixes and then every array level with its prefixes.
    type_t stripArray() const;
    /// The (lower, upper) bound expressions of the range on the first-child path.
    std::pair<expression_t, expression_t> getRange() const;
    /// Number of fields of a struct-like node below prefixes, references, labels.
    uint32_t getRecordSize() const;
    /// Label of field i of a struct-like node below prefixes, references, labels.
    const std::string& getRecordLabel(uint32_t i) const;
    /// The size (index) type of an array below prefixes, references, labels.
    type_t getArraySize() const;
    /// Index of the field labelled name below the prefixes, or -1.
    int32_t findIndexOf(const std::string& name) const;
    /// Child 0 (see getSubAt).
    type_t getSub() const;
    /// Child i; references and labels are dropped, prefixes re-applied at (0, -1).
    type_t getSubAt(uint32_t i) const;

    /// A new tree in which every LABEL node labelled from is labelled to.
    type_t rename(const std::string& from, const std::string& to) const;
    /// A new tree in which every held expression e becomes e.subst(symbol, expr).
    type_t subst(const symbol_t& symbol, const expression_t& expr) const;

    /// The text of the type: "unknown", a quoted expression, or "(kind children)".
    std::string toString() const;

    // Factories: each returns a new record with count 1.
    static type_t createPrimitive(Constants::kind_t kind, position_t position = position_t());
    static type_t createPrefix(const type_t& type, Constants::kind_t kind, position_t position = position_t());
    static type_t createLabel(const type_t& type, const std::string& label, position_t position = position_t());
    static type_t createTypeDef(const std::string& name, const type_t& type, position_t position = position_t());
    static type_t createArray(const type_t& element, const type_t& size, position_t position = position_t());
    static type_t createRange(const type_t& base, const expression_t& lower, const expression_t& upper,
                              position_t position = position_t());
    /// Labels must be at least as many as fields.
    static type_t createRecord(const std::vector<type_t>& fields, const std::vector<std::string>& labels,
                               position_t position = position_t());
    /// Labels must be at least as many as parameters.
    static type_t createFunction(const type_t& result, const std::vector<type_t>& parameters,
                                 const std::vector<std::string>& labels, position_t position = position_t());
    /// One child per symbol of the frame: its type labelled with its name.
    static type_t createProcess(const frame_t& frame, position_t position = position_t());
    static type_t createInstance(const frame_t& frame, position_t position = position_t());
    /// The children (shared, with labels) of type under kind PROCESSSET.
    static type_t createProcessSet(const type_t& type, position_t position = position_t());

private:
    struct record;
    explicit type_t(record* r) : data(r) {}
    static type_t make(Constants::kind_t kind, uint32_t size, position_t position);
    /// Sets the depth from the children; refuses a tree deeper than the limit
    /// in force (DepthLimit, TreeTooDeep).
    void seal();

    record* data = nullptr;
};

/// Writes type.toString().
std::ostream& operator<<(std::ostream& out, const type_t& type);

} // namespace ORVA
