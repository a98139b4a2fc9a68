// Static analyses of model expressions for the compiler: the layout Symbol an
// lvalue names, the interval of values an expression can take, the cells an
// lvalue may denote, and the cells an expression may read or surely writes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/object.h"
#include "lang/expression.h"
#include "lang/position.h"
#include "lang/range.h"
#include "lang/statement.h"
#include "lang/type.h"

class Compiler;
class Symbol;

/// One thing an lvalue may denote: its Symbol (which gives the size) and its first cell.
using place_t = std::pair<Symbol*, uint32_t>;
using PlaceSet = std::set<place_t>;
/// Cell indices (positions in the System's variable table).
using CellSet = std::set<uint32_t>;

/// No range can be computed for an expression or type; carries the span of
/// the expression (or type) at fault, (0, -1) when none is known.
class UndefinedRangeException : public std::logic_error {
public:
    UndefinedRangeException(const std::string& message, ORVA::position_t position)
        : std::logic_error(message), position(position) {}
    ORVA::position_t getPosition() const { return position; }

private:
    ORVA::position_t position;
};

/// The analyses over the compiler's layout tree. Names resolve in the scope
/// Symbol (not owned); constant cells and bounds go through the Compiler (not owned).
class ExpressionAnalyser : public base::Object {
public:
    /// An analyser without scope; the compiler sets one before use.
    explicit ExpressionAnalyser(Compiler* compiler);

    void setScope(Symbol* scope) { this->scope = scope; }
    Symbol* getScope() const { return scope; }

    /// The Symbol an identifier, array element or field names, or null.
    Symbol* getSymbol(const ORVA::expression_t& expr);
    /// The values the expression can take; UndefinedRangeException when unknown.
    ORVA::range_t getRange(const ORVA::expression_t& expr);
    /// The values of a type (booleans and locations 0..1, bounded ranges).
    ORVA::range_t getRange(const ORVA::type_t& type);
    /// The declared range of an lvalue (for constants: the values of the cells it may denote).
    ORVA::range_t getDeclaredRange(const ORVA::expression_t& expr);
    /// The range of (left op right) for a binary operator or comparison kind.
    ORVA::range_t rangeOfBinary(const ORVA::expression_t& left, int32_t op, const ORVA::expression_t& right);

    /// Adds the places the expression may denote as an lvalue.
    void collectPossibleIndex(const ORVA::expression_t& expr, PlaceSet& places);
    /// Adds the cells the expression may read (the places of the expression
    /// itself excepted, which the caller adds).
    void collectReads(const ORVA::expression_t& expr, CellSet& cells);
    /// Adds the cells the expression writes on every evaluation path.
    void collectWrites(const ORVA::expression_t& expr, CellSet& cells);
    /// Adds every cell the expression may write on some evaluation path: each
    /// place an assignment's target may denote, each place an argument of a
    /// call may denote (it may be passed by reference), and what the called
    /// function's body may write. Functions in walked are not walked again.
    void collectPossibleWrites(const ORVA::expression_t& expr, CellSet& cells, std::set<const Symbol*>& walked);
    /// The only place the expression may denote, or none.
    std::optional<place_t> uniquePlace(const ORVA::expression_t& expr);
    /// The cells of the places the expression may denote.
    void collectCells(const ORVA::expression_t& expr, CellSet& cells);

private:
    /// The range of the type of expr; an unknown range that the type cannot
    /// place is placed at expr.
    ORVA::range_t rangeOfTypeAt(const ORVA::type_t& type, const ORVA::expression_t& expr);

    Symbol* scope = nullptr;
    Compiler* compiler;
};

/// Adds every cell of every place: c, c + 1, ..., c + size - 1.
void expandPlaces(const PlaceSet& places, CellSet& cells);
/// Adds the cells the body of a user function (its Symbol) may read.
void collectFunctionReads(Compiler* compiler, Symbol* function, CellSet& cells);
/// [0, 0] for a range that is only 0, [1, 1] for one without 0, else [0, 1].
ORVA::range_t truthRange(const ORVA::range_t& range);

/// The walk of a function body that adds what each of its expressions may write.
class FunctionAnalyserWrite : public ORVA::ExpressionVisitor {
public:
    /// All are borrowed for the walk.
    FunctionAnalyserWrite(ExpressionAnalyser& analyser, CellSet& cells, std::set<const Symbol*>& walked)
        : analyser(analyser), cells(cells), walked(walked)
    {
    }
    void visitExpression(ORVA::expression_t expr) override;

private:
    ExpressionAnalyser& analyser;
    CellSet& cells;
    std::set<const Symbol*>& walked;
};

/// The walk of a function body that adds what each of its expressions may read.
class FunctionAnalyserRead : public ORVA::ExpressionVisitor {
public:
    /// Both are borrowed for the walk.
    FunctionAnalyserRead(ExpressionAnalyser& analyser, CellSet& cells) : analyser(analyser), cells(cells) {}
    void visitExpression(ORVA::expression_t expr) override;

private:
    ExpressionAnalyser& analyser;
    CellSet& cells;
};
