// The compiler's variable-layout tree: one Symbol per declared name, mirroring
// the model's scopes, with the cell offset, size and index range of each name
// among the cells (variable table entries) of the runtime System.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "base/object.h"
#include "lang/expression.h"
#include "lang/statement.h"
#include "lang/symbols.h"
#include "lang/type.h"

/// One node of the layout tree. The parent owns its children through the
/// first/last child handles and each child its next sibling; parent links are
/// not owning. The Compiler owns the root; dropping the root frees the tree.
class Symbol : public base::Object, public ORVA::AbstractStatementVisitor {
public:
    /// An empty Symbol: no name, default type, no value, flags false, numbers 0.
    Symbol() = default;
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;
    /// Releases siblings and children without deep recursion along sibling chains.
    ~Symbol() override;

    /// Appends a new child after the last one; the child is owned by this Symbol.
    Symbol* addChild(const std::string& name, ORVA::type_t type);
    /// Builds the subtree of a declared name under this Symbol by the kind of
    /// its type; record is the model's declaration record (not owned, may be
    /// null). Returns the Symbol made for the name, or null for types that get
    /// none (void, instances, type definitions...).
    Symbol* declare(const std::string& name, ORVA::type_t type, void* record);
    /// Declares every symbol of the frame in order; each resulting child gets
    /// the symbol's frame position as id and the model symbol.
    void declareFrame(const ORVA::frame_t& frame);

    /// The first child standing for that model symbol here, else the parent's
    /// lookup; null when no Symbol up to the root has one.
    Symbol* lookup(const ORVA::symbol_t& symbol);
    /// Makes this Symbol stand for the model symbol, and known to its parent's lookup.
    void setSymbol(const ORVA::symbol_t& model);
    /// The first direct child with that id, or null.
    Symbol* findChild(int32_t number) const;
    /// The first child, or null.
    Symbol* first() const { return firstChild.get(); }
    /// The next sibling, or null.
    Symbol* following() const { return next.get(); }

    /// The offset plus the parent's absolute offset.
    int32_t getAbsoluteOffset() const;
    /// Sets the offset so that the absolute offset becomes the given cell index.
    void setAbsoluteOffset(int32_t cell);

    /// Writes this Symbol and its subtree, one line each, children indented by
    /// four more spaces.
    void print(std::ostream& out, const std::string& indentation) const;
    /// Prints the whole tree this Symbol belongs to, from its root, to standard output.
    void printTree() const;

    /// Declares the block's frame into this Symbol, then walks the block.
    int32_t visitBlockStatement(ORVA::BlockStatement* block) override;
    /// Declares the iteration variable into this Symbol, then walks the body.
    int32_t visitIterationStatement(ORVA::IterationStatement* iteration) override;

    std::string name;        // empty for array elements and anonymous scopes
    ORVA::type_t type;       // the declared type, references included
    ORVA::expression_t value; // initialiser, or the argument bound to a parameter
    bool hasValue = false;    // value gives the initial contents of the cells
    bool isParameter = false;
    bool isReference = false;
    int32_t lower = 0;        // array index range, or the value range of a process parameter
    int32_t upper = 0;
    int32_t returnCell = 0;   // functions: cell of the return-address cell
    int32_t size = 0;         // cells occupied
    int32_t id = 0;           // frame position of the model symbol, or field index
    ORVA::symbol_t symbol;    // null for array elements, fields and anonymous scopes; set by setSymbol
    int32_t offset = 0;       // relative to the parent's absolute offset
    void* record = nullptr;   // the model's declaration record (not owned), or null
    Symbol* parent = nullptr; // not owned; null for the root

private:
    // The first child standing for each model symbol (setSymbol), for lookup.
    std::map<ORVA::symbol_t, Symbol*> bySymbol;
    base::Pointer<Symbol> firstChild;
    base::Pointer<Symbol> lastChild;
    base::Pointer<Symbol> next;
};

/// The type with every reference removed, prefixes kept in place.
ORVA::type_t stripReferences(const ORVA::type_t& type);
/// Whether a declaration of this type has integer or boolean cells that take
/// initial values (records: any field; processes and functions: none).
bool hasValueCells(const ORVA::type_t& type);
