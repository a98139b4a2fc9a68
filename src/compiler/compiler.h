// The model compiler: turns a parsed and type-checked TimedAutomataSystem into
// the runtime System (variables, processes, locations, edges, priorities,
// gantt charts) and one bytecode Program, through the layout tree Symbol.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/fuzzing.h"
#include "base/object.h"
#include "compiler/analyser.h"
#include "compiler/scalar_info.h"
#include "compiler/symbol.h"
#include "lang/expression.h"
#include "lang/statement.h"
#include "lang/system.h"
#include "model/expression.h"

class Edge;
class Location;
class Process;
class Program;
class System;
class Variable;

/// The compiler's start-up switches, each set when its environment variable
/// is present at start-up (any value): VELTAR_DEBUG_VM, VELTAR_COMPILE_ONLY,
/// VELTAR_FORCE_FULL_PRIORITY_ORDER. Process-wide; tests may change them.
struct CompilerSwitches {
    bool debugVM;
    bool compileOnly;
    bool forceFullPriorityOrder;
};
CompilerSwitches& compilerSwitches();

/// The texts of the layout dump, collected during compilation while
/// VELTAR_COMPILE_ONLY is set. Process-wide, never cleared.
struct CompilerDumps {
    std::ostringstream expressions;
    std::ostringstream edges;
    std::ostringstream locations;
    std::vector<int32_t> initialLocations; // cell of each compiled process's initial location
};
CompilerDumps& compilerDumps();

/// Where a declared type was written: its own span, or that of the first
/// type below its prefixes that has one; (0, -1) when none has.
ORVA::position_t declaredPosition(const ORVA::type_t& type);

/// Compiles one model once. The model is borrowed and must outlive the
/// Compiler; the System and Program it builds are shared with the caller.
/// Model errors are thrown as CompileError with a message key and a span.
class Compiler : public base::Object, public ORVA::StatementVisitor {
public:
    // What a model may expand to. Declared ranges make the compiler's work
    // proportional to them; beyond these the model is refused before the
    // work starts, with an error at the declaration, select or quantifier.
    // Fuzz targets take far smaller models, so that no input holds up the fuzzer.
    static uint32_t limit() { return base::fuzzing ? base::FUZZING_MODEL_LIMIT : 1000000; }
    /// Cells of the System (variables, constants, clocks, locations): the
    /// state vector of a larger model is too large to explore.
    static uint32_t maxCells() { return limit(); }
    /// Edges of the System, select values and branch-point paths included.
    static uint32_t maxEdges() { return limit(); }
    /// Instances of quantifier bodies, which are unrolled, over the
    /// compiler's life (the model and its queries).
    static uint32_t maxUnrolled() { return limit(); }

    /// A compiler over the model; nothing is built until compile().
    explicit Compiler(ORVA::TimedAutomataSystem* model);
    ~Compiler() override;
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    /// Builds the runtime System and its Program. Evaluation faults during
    /// compilation become CompileError at the same span. Under
    /// VELTAR_COMPILE_ONLY (without VELTAR_DEBUG_VM) the layout dump is
    /// written and the process exits with status 0.
    base::Pointer<System> compile();

    /// The scalar-set information collected by compile() (owned by the Compiler).
    ScalarInfo* getScalarInfo() { return &scalarInfo; }
    /// Whether some scalar set was recorded.
    bool hasScalarsets() const { return !scalarInfo.isEmpty(); }
    /// The Program of the last compilation (shared).
    base::Pointer<Program> getProgram() const;
    /// Whether some edge assigns a clock a value that may be above 0.
    bool hasNonZeroClockAssignment();
    /// Compiles a state-set query block into static cells and code; answers
    /// the code address. The block's scope stays the current one afterwards.
    int32_t compileBlock(ORVA::BlockStatement* block);

    /// Makes the Symbol (not owned) the scope of the compiler and its analyser.
    void setScope(Symbol* scope);
    Symbol* getScope() const { return scope; }
    /// The System's variable at a cell index.
    Variable* getVariable(uint32_t cell) const;
    ORVA::TimedAutomataSystem* getModel() const { return model; }
    ExpressionAnalyser& getAnalyser() { return *analyser; }
    /// The cells the body of a user function may read, as computed when the
    /// function was last compiled, or null (collectFunctionReads fills it).
    CellSet* findFunctionReads(const Symbol* function);
    void storeFunctionReads(const Symbol* function, const CellSet& cells) { functionReads[function] = cells; }
    /// The value under the initial-value cursor, which then advances; 0 past the end.
    int32_t nextInitialValue();

    // ---- Shared helpers ----
    /// The expression with every identifier of symbol replaced by the constant
    /// value; inner nodes are copied, the input is not changed.
    static ORVA::expression_t substitute(const ORVA::expression_t& expr, const ORVA::symbol_t& symbol,
                                         int32_t value);
    /// The part of a guard that constrains clocks (empty when none).
    static ORVA::expression_t clockPart(const ORVA::expression_t& guard);
    /// Splits one side of a clock comparison into the positive and negative
    /// clock terms and the integer part (moved to the other side).
    static void splitConstraintTerms(ORVA::expression_t& positive, ORVA::expression_t& negative,
                                     ORVA::expression_t& integer, const ORVA::expression_t& expr, bool positiveSide);
    /// The shared Constant of a value, through the Program.
    base::Pointer<Expression> constantExpression(int32_t value);
    /// Inserts the place's cell index into the set.
    static void insertCellIndex(CellSet& cells, const place_t& place);
    /// The channel ids held by the (constant) channel cells of the places.
    void collectChannelValues(const PlaceSet& places, std::set<int32_t>& values);

    // ---- Expressions ----
    /// Emits the code of an expression; answers the Symbol of the place it
    /// leaves, or null when it leaves a value.
    Symbol* emitExpression(const ORVA::expression_t& expr);
    /// Emits the code leaving the value (all cells' values for a place).
    void emitValue(const ORVA::expression_t& expr);
    /// Emits the code leaving a place; Bug when the expression leaves a value.
    Symbol* emitReference(const ORVA::expression_t& expr);
    /// The compile-time value of a constant expression (scratch code, run at once).
    int32_t evaluateConstant(const ORVA::expression_t& expr);
    /// Appends the compile-time values of a comma list.
    void evaluateList(std::vector<int32_t>& values, const ORVA::expression_t& expr);
    /// Puts the compile-time values of all cells of the expression (or, for a
    /// reference, the cell index it denotes) at the front of the list; true
    /// when isReference was set and the expression denoted cells.
    bool evaluateInitialiser(const ORVA::expression_t& expr, std::vector<int32_t>& values, bool isReference);
    /// The default initialiser of a Symbol's cells.
    ORVA::expression_t defaultInitialiser(Symbol* symbol);
    /// The channel ids an entry of a priority declaration denotes, marked in bits.
    void collectPriorityChannels(const ORVA::expression_t& expr, std::vector<int32_t>& ids, std::vector<bool>& bits);
    /// A value expression (guard, sync, query) with its read and write sets.
    base::Pointer<Expression> compileExpression(const ORVA::expression_t& expr);
    /// An expression run for its effect (updates).
    base::Pointer<Expression> compileUpdate(const ORVA::expression_t& expr);
    /// The supremum expression of a sup: query element of clock type.
    base::Pointer<Expression> compileSupExpression(const ORVA::expression_t& expr);
    /// Compiles the global progress measures into the System.
    void compileProgressMeasures(const std::list<ORVA::progress_t>& measures);
    /// Emits the initialisation of one function-local variable.
    void compileLocalInitialiser(Symbol* symbol, const ORVA::expression_t& init);

    // ---- Guards and invariants ----
    /// A formula as clock constraints and compiled data code; deadlock stands
    /// for the deadlock keyword (null where it cannot occur).
    base::Pointer<Expression> compileGuard(const ORVA::expression_t& expr, const base::Pointer<Expression>& deadlock);
    /// One comparison that mentions clocks.
    base::Pointer<Expression> normaliseConstraint(const ORVA::expression_t& expr);

    // ---- Declarations ----
    /// Fills sizes, field offsets and index ranges of a top-level Symbol;
    /// refuses one of more than maxCells() cells.
    void computeSizes(Symbol* symbol);
    /// Refuses the sized Symbol when its cells would take the System beyond
    /// maxCells().
    void reserveCells(const Symbol* symbol);
    /// Counts the instances of a quantifier (forall, exists, sum) about to
    /// be unrolled; refuses it beyond maxUnrolled() in all.
    void reserveInstances(const ORVA::expression_t& quantifier, int64_t count);
    /// Fills the initial-value list of a top-level Symbol and resets the cursor.
    void prepareInitialValues(Symbol* symbol);
    /// Appends the values of defaultInitialiser(symbol) for a sized Symbol.
    void defaultValues(Symbol* symbol, std::vector<int32_t>& values);
    /// Lays out the cells of a Symbol, named prefix + name.
    void declareVariable(const std::string& prefix, Symbol* symbol, bool isStatic);
    /// Lays out one Symbol of a function frame as static cells.
    void declareLocalVariable(const std::string& prefix, Symbol* symbol);
    /// Lays out and compiles a user function.
    void compileFunction(Symbol* function);

    // ---- Processes ----
    /// Compiles a process Symbol, expanding its unbound parameters.
    void compileProcess(const std::string& name, Symbol* process, std::vector<int32_t>& values);
    /// Builds the location of a location Symbol in the last added process and
    /// places the Symbol at the location's cell.
    void compileLocation(Symbol* location);
    /// Builds one runtime edge of a model edge.
    base::Pointer<Edge> compileEdge(Process* process, const ORVA::edge_t& edge);
    /// The select expansion of a model edge (first parameter varying fastest).
    std::deque<ORVA::edge_t> expandSelect(const ORVA::edge_t& edge);
    /// One edge from a's source through a's branch point to b's target.
    base::Pointer<Edge> joinEdges(Process* process, const ORVA::edge_t& a, const ORVA::edge_t& b);

    // ---- Priorities and gantt charts ----
    void compilePriorities();
    void compileGanttCharts(const std::list<ORVA::gantt_t>& charts);

    // ---- Statements of function bodies and query blocks ----
    int32_t visitEmptyStatement(ORVA::EmptyStatement* stat) override;
    int32_t visitExprStatement(ORVA::ExprStatement* stat) override;
    int32_t visitAssertStatement(ORVA::AssertStatement* stat) override;
    int32_t visitForStatement(ORVA::ForStatement* stat) override;
    int32_t visitIterationStatement(ORVA::IterationStatement* stat) override;
    int32_t visitWhileStatement(ORVA::WhileStatement* stat) override;
    int32_t visitDoWhileStatement(ORVA::DoWhileStatement* stat) override;
    int32_t visitBlockStatement(ORVA::BlockStatement* stat) override;
    int32_t visitSwitchStatement(ORVA::SwitchStatement* stat) override;
    int32_t visitCaseStatement(ORVA::CaseStatement* stat) override;
    int32_t visitDefaultStatement(ORVA::DefaultStatement* stat) override;
    int32_t visitIfStatement(ORVA::IfStatement* stat) override;
    int32_t visitBreakStatement(ORVA::BreakStatement* stat) override;
    int32_t visitContinueStatement(ORVA::ContinueStatement* stat) override;
    int32_t visitReturnStatement(ORVA::ReturnStatement* stat) override;

    /// The System under construction (null before compile()).
    System* getSystem() const { return system.get(); }
    /// The root of the layout tree (null before compile()).
    Symbol* getRoot() const { return root.get(); }

private:
    void compileSteps();
    void writeDebugDump();
    void writeLayoutDump();
    /// Whether the expression, or the body of a function it calls (each
    /// walked once, in the function's scope), assigns a clock a value that
    /// may be above 0.
    bool assignsNonZeroToClock(const ORVA::expression_t& expr, std::set<const Symbol*>& walked);
    Symbol* findProcessSymbol(const ORVA::instance_t& process);
    /// Compiles the edge, or each path from it through branch points to a
    /// location as one edge; a path through more branch points than the
    /// tree depth limit is refused.
    void followBranchpoints(Process* process, const ORVA::template_t& templ, const ORVA::edge_t& edge, int32_t index,
                            std::vector<base::Pointer<Edge>>& edges);
    void emitClockTest(const ORVA::expression_t& x, const ORVA::expression_t& y, bool negate,
                       const ORVA::expression_t& c, bool strict);
    void emitClockComparison(const ORVA::expression_t& expr);
    void emitInlineIf(const ORVA::expression_t& expr, Symbol*& result);
    void emitQuantifier(const ORVA::expression_t& expr);
    Symbol* emitCall(const ORVA::expression_t& expr);
    int32_t emitJump(const ORVA::position_t& position, int32_t opcode);
    void patchJump(int32_t jump, int32_t target);
    ORVA::range_t evaluateRange(const ORVA::type_t& type);
    base::Pointer<Expression> makeExpression(int32_t address, bool isUpdate, const ORVA::expression_t& expr);
    void enumerateChannels(int32_t& id, const ORVA::type_t& type, std::vector<int32_t>& ids,
                           std::vector<bool>& bits);

    ScalarInfo scalarInfo;
    ORVA::TimedAutomataSystem* model;   // not owned
    base::Pointer<System> system;
    base::Pointer<Program> program;
    base::Pointer<ExpressionAnalyser> analyser;
    // Read sets of user function bodies by function Symbol. A function can
    // only call functions compiled before it, so a call's callee is found
    // here and read sets never nest along chains of calls.
    std::map<const Symbol*, CellSet> functionReads;
    uint64_t compiledEdges = 0;       // Edges built so far
    uint64_t unrolledInstances = 0;   // quantifier instances unrolled so far
    Symbol* scope = nullptr;            // not owned
    base::Pointer<Symbol> root;
    std::vector<int32_t> initialValues;
    Location* currentLocation = nullptr; // not owned; set while a location is compiled
    size_t initialValueCursor = 0;
};
