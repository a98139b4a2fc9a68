// The evaluator of the model language over one state of the network: integer
// and boolean expressions, clock constraints decided on the state's region,
// assignments (of clocks too, with integer values), user functions with
// value and reference parameters, local variables and statements,
// quantifiers, and the process members that queries name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "lang/expression.h"
#include "lang/statement.h"
#include "reference/network.h"
#include "reference/region.h"

namespace reference {

/// The parts of a state an evaluation reads and writes; a null part may not
/// be used (no region: no clock is read or written).
struct Valuation {
    std::vector<int32_t>* ints = nullptr;            // the state cells
    Region* region = nullptr;
    const std::vector<int32_t>* locations = nullptr; // the location of each process
};

/// Evaluates expressions in the scopes given (innermost last) above the
/// global one. Evaluation faults throw ModelFault, constructs outside the
/// class the explorer decides throw Undecided.
class Interpreter : private ORVA::StatementVisitor {
public:
    /// Over the network's cells (the network may still be under construction:
    /// its constants and globals are read as they stand).
    Interpreter(const Network& network, Valuation valuation, std::vector<int32_t>* constants = nullptr);

    /// Makes the scope's names visible (above those entered before) until leave.
    void enter(const Scope* scope) { scopes.push_back(scope); }
    void leave() { scopes.pop_back(); }
    /// The value of the deadlock predicate in this state, for queries.
    void setDeadlock(bool value) { deadlock = value; }

    /// The value of an integral or boolean expression, clock constraints
    /// decided on the region.
    int32_t value(const ORVA::expression_t& e);
    /// Whether a condition holds; the empty expression holds.
    bool holds(const ORVA::expression_t& e) { return e.empty() || value(e) != 0; }
    /// Runs an update (an assignment list, a call); the empty one does nothing.
    void run(const ORVA::expression_t& e);
    /// The integer cells of a value of any type (records and arrays in order).
    std::vector<int32_t> cells(const ORVA::expression_t& e);
    /// The place an lvalue denotes.
    Place place(const ORVA::expression_t& e);

    /// The cells of each kind a value of the type takes.
    Counts counts(const ORVA::type_t& type);
    /// The values a cell of an integral type may hold.
    Cell range(const ORVA::type_t& type);
    /// Lays out a new object of the type in a store of the network (State or
    /// Constant) with the given cell values (empty: the default value of
    /// each cell); its clocks and channels get new numbers.
    Place declare(const ORVA::type_t& type, Store store, const std::string& name, std::vector<int32_t> values,
                  Network& network);
    /// The initial cell values of an object: its initialiser's, or the defaults when it has none.
    std::vector<int32_t> initialValues(const ORVA::type_t& type, const ORVA::expression_t& initialiser);

    /// The number of the clock an expression denotes.
    int32_t clockOf(const ORVA::expression_t& e);

private:
    /// A linear form of clocks with an integer constant: sum of coefficient
    /// times clock, plus constant.
    struct ClockTerm {
        std::map<int32_t, int64_t> clocks;
        int64_t constant = 0;
    };

    const Place* lookup(const ORVA::symbol_t& symbol) const;
    int32_t read(const Place& place, int32_t offset = 0);
    void write(const Place& place, int32_t value);
    void writeCells(const Place& place, const std::vector<int32_t>& values);
    Place element(const Place& array, int32_t index);
    Place field(const Place& record, uint32_t index);
    Place processMember(const ORVA::expression_t& dot);
    int32_t processIndex(const ORVA::expression_t& process);
    bool isClockTerm(const ORVA::expression_t& e) const;
    ClockTerm clockTerm(const ORVA::expression_t& e);
    bool compareClocks(ORVA::Constants::kind_t rel, const ORVA::expression_t& a, const ORVA::expression_t& b);
    int32_t assign(const ORVA::expression_t& e);
    int32_t quantify(const ORVA::expression_t& e);
    /// Calls a user function; its result cells (empty for void).
    std::vector<int32_t> call(const ORVA::expression_t& e);
    /// New frame cells for a value of the type, set to the values or the defaults.
    Place allocateFrame(const ORVA::type_t& type, const std::vector<int32_t>* values);
    std::vector<int32_t> defaults(const ORVA::type_t& type);
    void appendDefaults(const ORVA::type_t& type, std::vector<int32_t>& out);
    /// Appends the cells, clock names and channels of an object of the type, in layout order.
    void layout(const ORVA::type_t& type, const std::string& name, std::vector<Cell>& cells,
                std::vector<std::string>& clocks, std::vector<Channel>& channels);
    std::vector<Cell> cellsOf(const ORVA::type_t& type);
    static void check(const Cell& cell, int32_t& value);
    int32_t arraySize(const ORVA::type_t& array, int32_t* lower = nullptr);
    Region& clockRegion();

    // Statements: the result is 1 once a return was run.
    int32_t execute(ORVA::Statement* stat);
    /// Enters a scope of its own naming a new frame cell of an integer (a
    /// quantified or iterated name); the cell's place.
    Place enterBound(const ORVA::symbol_t& name);
    /// Leaves the innermost scope of its own and drops the frame cells from
    /// mark on.
    void leaveOwn(size_t mark);
    /// Runs a loop's body once: whether it returned. Undecided once the
    /// loops of one evaluation pass their step limit.
    bool loopRound(ORVA::Statement* body);
    int32_t visitEmptyStatement(ORVA::EmptyStatement*) override { return 0; }
    int32_t visitExprStatement(ORVA::ExprStatement* stat) override;
    int32_t visitAssertStatement(ORVA::AssertStatement* stat) override;
    int32_t visitForStatement(ORVA::ForStatement* stat) override;
    int32_t visitIterationStatement(ORVA::IterationStatement* stat) override;
    int32_t visitWhileStatement(ORVA::WhileStatement* stat) override;
    int32_t visitDoWhileStatement(ORVA::DoWhileStatement* stat) override;
    int32_t visitBlockStatement(ORVA::BlockStatement* stat) override;
    int32_t visitSwitchStatement(ORVA::SwitchStatement*) override;
    int32_t visitCaseStatement(ORVA::CaseStatement*) override;
    int32_t visitDefaultStatement(ORVA::DefaultStatement*) override;
    int32_t visitIfStatement(ORVA::IfStatement* stat) override;
    int32_t visitBreakStatement(ORVA::BreakStatement*) override;
    int32_t visitContinueStatement(ORVA::ContinueStatement*) override;
    int32_t visitReturnStatement(ORVA::ReturnStatement* stat) override;

    const Network& network;
    Valuation valuation;
    std::vector<int32_t>* constants;      // the network's, writable while it is built
    std::vector<const Scope*> scopes;
    std::deque<Scope> ownScopes;          // function frames, blocks and quantified names
    std::vector<int32_t> frame;           // the Frame store
    std::vector<Cell> frameCells;
    std::vector<int32_t> returned;        // the result of the running function
    ORVA::type_t returnType;              // of the running function
    std::optional<bool> deadlock;
    int64_t steps = 0;                    // statements run, against endless loops
};

} // namespace reference
