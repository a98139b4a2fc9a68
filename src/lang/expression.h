// Expressions of the model language: trees of kind nodes with a value or a
// symbol, shared through counted handles. Also the structural queries: equality,
// substitution, lvalue symbols and the sets of symbols an expression may write or read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "lang/constants.h"
#include "lang/position.h"
#include "lang/symbols.h"
#include "lang/type.h"

namespace ORVA {

/// Counted handle of an expression node; the empty handle is an absent
/// expression. Equality is identity; structural comparison is equal().
class expression_t {
public:
    /// The empty expression.
    expression_t() = default;
    expression_t(const expression_t& other);
    expression_t(expression_t&& other) noexcept : data(other.data) { other.data = nullptr; }
    /// Shares the new node before releasing the old one (self-assignment is safe).
    expression_t& operator=(const expression_t& other);
    expression_t& operator=(expression_t&& other) noexcept;
    ~expression_t();

    bool empty() const { return data == nullptr; }
    /// Identity: both hold the same node, or both are empty.
    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    /// Node address order; false when either handle is empty.
    bool operator<(const expression_t& other) const;

    /// The number of sub-expressions by kind (the value for LIST and FUNCALL); 0 when empty.
    uint32_t getSize() const;
    /// The number of levels of the tree: 1 for a leaf, 0 when empty (depth_limit.h).
    uint32_t getDepth() const;

    // Accessors: the handle must not be empty, indices below getSize().
    Constants::kind_t getKind() const;
    const position_t& getPosition() const;
    type_t getType() const;
    /// Replaces the type: the only change a shared node accepts.
    void setType(type_t type);
    int32_t getValue() const;
    int32_t getIndex() const;
    Constants::sync_t getSync() const;
    expression_t& operator[](uint32_t i);
    const expression_t& operator[](uint32_t i) const;
    expression_t get(uint32_t i) const;

    /// The symbol the expression denotes as an lvalue, or the null symbol.
    symbol_t getSymbol() const;
    /// Adds the symbols the expression may denote as an lvalue (nothing when empty).
    void getSymbols(std::set<symbol_t>& symbols) const;

    /// Structural equality of kind, value, symbol and operands (positions and types ignored).
    bool equal(const expression_t& other) const;
    /// A new node like this one sharing its operands (one level deep).
    expression_t clone() const;
    /// A copy in which every identifier of symbol is replaced by expr (shared);
    /// inner nodes are new, leaves shared. Empty gives empty.
    expression_t subst(const symbol_t& symbol, const expression_t& expr) const;

    /// Adds the symbols the expression may change (nothing when empty).
    void collectPossibleWrites(std::set<symbol_t>& symbols) const;
    /// Adds the symbols the expression may read (nothing when empty).
    void collectPossibleReads(std::set<symbol_t>& symbols) const;
    /// Whether the write set is not empty.
    bool changesAnyVariable() const;

    /// The model text; assignments print " := " when old is true, " = " otherwise.
    /// Throws std::runtime_error("Strange expression") for a kind without precedence.
    std::string toString(bool old = false) const;
    /// The printing precedence of a kind; throws "Strange expression" for others.
    static int32_t getPrecedenceOf(Constants::kind_t kind);

    // Factories: each returns a new node with count 1.
    static expression_t createIdentifier(const symbol_t& symbol, position_t position = position_t());
    static expression_t createConstant(int32_t value, position_t position = position_t());
    static expression_t createDeadlock(position_t position = position_t());
    static expression_t createSync(const expression_t& channel, Constants::sync_t direction,
                                   position_t position = position_t());
    static expression_t createDot(const expression_t& record, int32_t index, position_t position = position_t(),
                                  type_t type = type_t());
    static expression_t createUnary(Constants::kind_t kind, const expression_t& operand,
                                    position_t position = position_t(), type_t type = type_t());
    static expression_t createBinary(Constants::kind_t kind, const expression_t& left, const expression_t& right,
                                     position_t position = position_t(), type_t type = type_t());
    static expression_t createTernary(Constants::kind_t kind, const expression_t& first, const expression_t& second,
                                      const expression_t& third, position_t position = position_t(),
                                      type_t type = type_t());
    /// The value holds the number of operands (for LIST and FUNCALL).
    static expression_t createNary(Constants::kind_t kind, const std::vector<expression_t>& operands,
                                   position_t position = position_t(), type_t type = type_t());

private:
    struct record;
    explicit expression_t(record* r) : data(r) {}
    static expression_t make(Constants::kind_t kind, int32_t value, uint32_t operands, position_t position,
                             type_t type);
    /// Sets the depth from the operands; refuses a tree deeper than the
    /// limit in force (DepthLimit, TreeTooDeep).
    void seal();
    void print(std::string& out, bool old) const;
    class Printer;  // writes one node (expression_text.cpp)

    record* data = nullptr;
};

/// Writes expr.toString(false).
std::ostream& operator<<(std::ostream& out, const expression_t& expr);

/// The number of operands a kind has by the kind table (LIST and FUNCALL: 0, theirs is the value).
uint32_t arityOf(Constants::kind_t kind);

} // namespace ORVA
