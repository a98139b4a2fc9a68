// The type checker: the semantic pass over a model read without errors. It types
// every expression, checks declarations, functions, automata and properties, records
// each violation at the span of the offending expression or type, and sets three marks.
#pragma once

#include <cstdint>
#include <string>

#include "lang/check/compile_time_values.h"
#include "lang/expression.h"
#include "lang/statement.h"
#include "lang/system.h"
#include "lang/system_visitor.h"
#include "lang/type.h"

namespace ORVA {

/// What splitting a location invariant leaves: the retained invariant, the
/// cost rate and the facts found on the way.
struct InvariantSplit {
    expression_t costRate;               // right-hand side of the last cost-rate condition
    expression_t invariant = expression_t::createConstant(1); // the retained conjunction
    bool strict = false;                 // some retained conjunct is a '<' comparison
    bool clockRate = false;              // some rate condition names a clock
    int32_t costRateCount = 0;           // number of cost-rate conditions met
};

/// Checks one model (not owned; it receives every error, warning and mark).
/// Construction already collects the compile-time values and types the
/// system's before- and after-update expressions; walk the model with
/// TimedAutomataSystem::accept. Never throws for a model error.
class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
    explicit TypeChecker(TimedAutomataSystem* system);
    ~TypeChecker() override = default;

    // --- the system walk ---
    /// Channel priorities: channels with computable, side-effect free indices.
    void visitSystemAfter(TimedAutomataSystem* system) override;
    /// A global or template variable: its type and its initialiser.
    void visitVariable(variable_t& variable) override;
    /// A location: types its invariant and splits off the rates.
    void visitState(state_t& state) override;
    /// An edge: select types, guard, synchronisation and update.
    void visitEdge(edge_t& edge) override;
    /// A template or instantiation: parameter types and arguments.
    void visitInstance(instance_t& instance) override;
    /// A process of the system line: its free parameters.
    void visitProcess(instance_t& process) override;
    /// A function: return type, body, and the read and write sets.
    void visitFunction(function_t& function) override;
    /// A progress measure: an integral guard and measure.
    void visitProgressMeasure(progress_t& progress) override;
    /// A Gantt chart: selector types, constraint predicates, integral mappings.
    void visitGanttChart(gantt_t& gantt) override;

    /// Checks one query against the model; errors go to the model.
    virtual void checkProperty(expression_t property);

    // --- statements of function bodies (results are not used) ---
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

    // --- typing ---
    /// Types the expression bottom-up and stores the types in its nodes. False
    /// when a type error was found; it has been reported once, at the innermost
    /// node, and that node keeps its old type. An empty expression gives true.
    bool checkExpression(expression_t expr);
    /// Checks a declared type; restricted below const and meta and for fields.
    void checkType(type_t type, bool restricted = false);
    /// An expression used for its effect (statements, for parts, updates).
    bool checkAssignmentExpression(expression_t expr);

    // --- type relations (pure tests) ---
    /// Structural equivalence; prefixes are ignored, ranges compared by their bound expressions.
    bool areEquivalent(type_t a, type_t b);
    /// Whether both are the same scalar-set declaration (through ref, const and meta).
    bool isSameScalarType(type_t a, type_t b);
    /// Whether a value of type value may be assigned to a target of type target.
    bool areAssignmentCompatible(type_t target, type_t value);
    /// Whether a value of the type is or contains a clock (looking through
    /// prefixes, references, arrays and record fields).
    static bool holdsClock(type_t type);
    /// Whether the (typed) expression denotes a variable that may be written.
    bool isModifiableLValue(expression_t expr);
    /// Like isModifiableLValue, but constness is not examined.
    bool isLValue(expression_t expr);
    /// Whether the (typed) argument may be passed for a parameter of that type.
    bool isParameterCompatible(type_t parameter, expression_t argument);
    /// As isParameterCompatible; reports "$Incompatible_argument" at the argument.
    bool checkParameterCompatible(type_t parameter, expression_t argument);
    /// The (typed) initialiser converted for the declared type; brace lists
    /// become lists in field or element order. Reports its own errors.
    expression_t checkInitialiser(type_t type, expression_t init);
    /// 0 for urgent, 1 for broadcast, 2 for plain channels.
    static int32_t channelCapability(type_t type);

    // --- compile-time values, type classes and clock rules ---
    /// Whether the expression reads only compile-time values (functions aside).
    bool isCompileTimeComputable(expression_t expr);
    /// Whether the expression denotes one variable fixed before the model runs.
    bool isUniqueReference(expression_t expr);
    /// Whether values of the type can be stored and assigned (no channels, no void).
    static bool isValueType(type_t type);
    /// int, bool, scalar, their ranges and labels, and structs of those.
    static bool isValidReturnType(type_t type);
    /// Whether the guard holds a strict lower bound on a clock at any depth.
    static bool hasStrictLowerBound(expression_t expr);
    /// Clock-bound rules of control objectives under observations.
    void checkControlClockBounds(expression_t expr);
    /// Splits a typed location invariant into the record (see InvariantSplit).
    void splitInvariant(InvariantSplit& split, expression_t expr, bool nested);
    /// A statement condition must be integral ("$Boolean_expected").
    bool checkConditionalExpression(expression_t expr);
    /// Warns "$Expression_does_not_have_any_effect" for an expression that writes nothing.
    void checkIgnoredValue(expression_t expr);

    // --- reporting ---
    /// Records an error (a warning) at the expression's or the type's span.
    void handleError(expression_t expr, const std::string& message);
    void handleError(type_t type, const std::string& message);
    void handleWarning(expression_t expr, const std::string& message);

private:
    // One typing rule per group of kinds; each returns false after reporting.
    bool typeOperator(expression_t expr, type_t& result);
    bool typeQuantifier(expression_t expr, type_t& result);
    bool typeAssignment(expression_t expr, type_t& result);
    bool typeSubscript(expression_t expr, type_t& result);
    bool typeCall(expression_t expr);
    bool typeSupremum(expression_t expr, type_t& result);
    /// Refuses a clock bound or clock value the zones cannot hold.
    bool checkClockRange(expression_t expr, const expression_t& positive, const expression_t& negative);
    void checkCondition(expression_t expr);
    void checkProcessList(expression_t operand);
    void report(const position_t& position, const std::string& message, bool warning);

    TimedAutomataSystem* system; // not owned
    CompileTimeComputableValues compileTimeComputableValues;
    function_t* function = nullptr; // the function whose body is walked; not owned
};

} // namespace ORVA
