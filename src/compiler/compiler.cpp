// The compiler driver: the order of the compilation steps, the start-up
// switches, the debug and layout dumps, and the helpers the other parts share.
#include "compiler/compiler.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>

#include "lang/function.h"
#include "model/errors.h"
#include "model/process.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"

using namespace ORVA;
using namespace ORVA::Constants;

// Drives one compilation from the global declarations to the finished System. The layout tree, the
// analyser and the Program are created first; the globals are laid out, the locations of the
// processes are counted against the limits, and then the processes, measures, charts, updates and
// priorities are compiled. The compiler and its analyser each hold a scope, and both have to
// change together while names are resolved. The remaining helpers either rewrite expressions
// without touching that state or search the model's edges for clock assignments.
CompilerSwitches& compilerSwitches()
{
    // The environment is read on the first call only. Callers share this one object, so a change
    // made through the reference is seen by later readers.
    static CompilerSwitches switches{std::getenv("VELTAR_DEBUG_VM") != nullptr,
                                     std::getenv("VELTAR_COMPILE_ONLY") != nullptr,
                                     std::getenv("VELTAR_FORCE_FULL_PRIORITY_ORDER") != nullptr};
    return switches;
}

CompilerDumps& compilerDumps()
{
    // Built on first use, so it can be reached whatever the order in which other static objects
    // are initialised.
    static CompilerDumps dumps;
    return dumps;
}

namespace {
// Read the switches at start-up, as the environment stood then.
const CompilerSwitches& startupSwitches = compilerSwitches();
} // namespace

// The callback given to scalarInfo holds this, so it is valid only while this Compiler lives.
// scalarInfo is the first member to be initialised, so the callback must not run from its
// constructor: the scope, analyser and Program do not exist yet.
Compiler::Compiler(TimedAutomataSystem* model)
    : scalarInfo([this](const expression_t& e) { return evaluateConstant(e); }), model(model)
{
}

// Drops this Compiler's shares, users before what they were built on: the System goes last because
// the Program was created over it.
Compiler::~Compiler()
{
    root = nullptr;
    initialValues.clear();
    analyser = nullptr;
    program = nullptr;
    system = nullptr;
}

base::Pointer<Program> Compiler::getProgram() const { return program; }

// Works before compile() too, when there is no analyser yet. Changing the member directly would
// leave the analyser resolving names in the old scope.
void Compiler::setScope(Symbol* symbol)
{
    scope = symbol;
    if (analyser)
        analyser->setScope(symbol);
}

// The answer points into the map. Storing the reads of other functions keeps it valid, while
// storing them again for the same function changes the set it points to.
CellSet* Compiler::findFunctionReads(const Symbol* function)
{
    auto found = functionReads.find(function);
    return found == functionReads.end() ? nullptr : &found->second;
}

Variable* Compiler::getVariable(uint32_t cell) const
{
    // The bound is the number of cells laid out so far, so a cell that is answered with null early
    // in the compilation may exist later.
    if (!system || cell >= system->getVariableCount())
        return nullptr;
    return system->getVariable(cell);
}

int32_t Compiler::nextInitialValue()
{
    // The list holds one value per cell; a shortfall would be a layout fault,
    // which must not read past the list.
    if (initialValueCursor >= initialValues.size())
        return 0;
    // Values are handed out in list order, so cells must ask for them in the order in which
    // prepareInitialValues() listed them.
    return initialValues[initialValueCursor++];
}

base::Pointer<System> Compiler::compile()
{
    try {
        compileSteps();
    } catch (const CannotEvaluateExpression& e) {
        throw CompileError(e.what(), e.getPosition());
    } catch (const UndefinedRangeException& e) {
        // A model whose ranges cannot be analysed is refused as a model error.
        throw CompileError(e.what(), e.getPosition());
    }
    return system;
}

// Resolves the name from the current scope, so the scope must be one that sees the processes, such
// as the root.
Symbol* Compiler::findProcessSymbol(const instance_t& process)
{
    Symbol* s = scope ? scope->lookup(process.symbol) : nullptr;
    if (!s)
        throw Bug("Process without layout");
    return s;
}

void Compiler::compileSteps()
{
    system = new System();
    program = new Program(system.get());
    analyser = new ExpressionAnalyser(this);
    root = new Symbol();
    // Must follow the creation of the analyser, which would otherwise be left without a scope.
    setScope(root.get());

    root->declareFrame(model->getGlobals().frame);
    // The steps build on each other: reserveCells() needs the computed sizes and refuses a Symbol
    // before its value list is filled, and the list must be ready before the cells are declared.
    // The index ranges computed here are also what the location count below reads.
    for (Symbol* s = root->first(); s; s = s->following()) {
        computeSizes(s);
        reserveCells(s);
        prepareInitialValues(s);
        declareVariable("", s, false);
    }

    uint64_t locations = 0;
    // Where the count first passes the limit: the widest free parameter of
    // the process that passes it (no place when that process has none).
    position_t overLimit;
    bool passed = false;
    std::optional<CompileError> tooManyCells;
    // Counts locations without building any. For example, free parameters over 0..2 and 1..4 give
    // 3 * 4 = 12 copies, which at 5 locations each add 60, and the second parameter is the widest.
    for (instance_t& process : model->getProcesses()) {
        Symbol* s = findProcessSymbol(process);
        uint64_t copies = 1;
        int64_t widest = 0;
        position_t widestAt;
        Symbol* link = s;
        // Each step down through first() reaches the level that holds the range of the next free
        // parameter.
        for (int32_t i = 0; i < process.freeCount && link; ++i, link = link->first()) {
            // Widened before subtracting, since the distance between two 32-bit bounds may not fit
            // in 32 bits.
            int64_t count = int64_t(link->upper) - int64_t(link->lower) + 1;
            copies = count <= 0 ? 0 : std::min<uint64_t>(copies * uint64_t(count), uint64_t(1) << 40);
            // The strict comparison keeps the first of several equally wide parameters.
            if (count > widest && static_cast<uint32_t>(i) < process.parameters.getSize()) {
                widest = count;
                widestAt = process.parameters[static_cast<uint32_t>(i)].getType().getPosition();
            }
        }
        uint64_t perCopy = process.baseTemplate ? process.baseTemplate->locations.size() : 0;
        locations = std::min<uint64_t>(locations + copies * perCopy, uint64_t(1) << 40);
        // The flag keeps the place of the process that first passes the limit, even if a later
        // process has a wider parameter.
        if (!passed && locations > LocationTable::MAX_LOCATIONS) {
            passed = true;
            overLimit = widestAt;
        }
        // Each location is a cell: the copies that first go beyond the limit
        // are refused before anything is laid out for them.
        if (system->getVariableCount() + locations > maxCells() && !tooManyCells)
            tooManyCells = CompileError("$State_vector_too_large._Limit_is_" + std::to_string(maxCells()) +
                                            "_variables.",
                                        process.freeCount > 0 ? declaredPosition(process.parameters[0].getType())
                                                              : position_t());
    }
    // Beyond the location table's own limit its message stands.
    if (tooManyCells && locations <= LocationTable::MAX_LOCATIONS)
        throw *tooManyCells;
    try {
        system->reserveLocations(static_cast<size_t>(locations));
    } catch (const RuntimeError& e) {
        // Too large a model is the model's fault, not the engine's.
        throw CompileError(e.what(), overLimit);
    }

    // A second pass over the processes, begun only once the total has been accepted, so an
    // oversized model is refused before any process is compiled.
    for (instance_t& process : model->getProcesses()) {
        Symbol* s = findProcessSymbol(process);
        std::vector<int32_t> values;
        compileProcess(s->name, s, values);
    }

    compileProgressMeasures(model->getGlobals().progress);
    compileGanttCharts(model->getGlobals().ganttCharts);

    expression_t before = model->getBeforeUpdate();
    expression_t after = model->getAfterUpdate();
    if (!before.empty())
        system->appendBeforeUpdate(compileUpdate(before));
    if (!after.empty())
        system->appendAfterUpdate(compileUpdate(after));

    if (model->hasPriorityDeclaration())
        compilePriorities();

    system->setHasClockRates(model->hasClockRates());
    system->setHasStrictInvariants(model->hasStrictInvariants());
    system->setHasStrictLowerBoundOnControllableEdges(model->hasStrictLowerBoundOnControllableEdges());

    // Tested first, so with both switches set the debug dump is written and compile() returns
    // normally.
    if (compilerSwitches().debugVM) {
        writeDebugDump();
        return;
    }
    if (compilerSwitches().compileOnly) {
        writeLayoutDump();
        std::cout.flush();
        // Exiting here does not unwind the stack, so the destructors of the callers' local objects
        // do not run.
        std::exit(0);
    }
}

void Compiler::writeDebugDump()
{
    scope->print(std::cout, "");
    system->printVariables(std::cout);
    std::cout << "\n" << *program << "\n";
}

// Variables, instructions and process names are read from the finished System and Program, while
// the location, edge and expression texts were gathered during compilation and are only copied out
// here.
void Compiler::writeLayoutDump()
{
    std::ostream& out = std::cout;
    CompilerDumps& dumps = compilerDumps();
    out << "layout\n"
        << "#index:const:value\n"
        << "#index:clock:nr:name\n"
        << "#index:var:min:max:init:nr:name\n"
        << "#index:meta:min:max:init:nr:name\n"
        << "#index:cost\n"
        << "#index:location:flags:name\n"
        << "#index:static:min:max:name\n";
    system->printVariables(out);
    out << "\n";
    out << "instructions\n#address: opcode\n" << *program << "\n";
    out << "processes\n#index:initial:name\n";
    for (size_t i = 0; i < system->getProcessCount(); ++i) {
        // Initial locations are matched to processes by position; -1 marks a process that has no
        // entry.
        int32_t initial = i < dumps.initialLocations.size() ? dumps.initialLocations[i] : -1;
        out << i << ":" << initial << ":" << system->getProcess(i)->getName() << "\n";
    }
    out << "\n";
    out << "locations\n#index:process:invariant\n" << dumps.locations.str() << "\n";
    out << "edges\n#process:source:target:guard:sync:update\n" << dumps.edges.str() << "\n";
    out << "expressions\n#address:reads:writes:text\n" << dumps.expressions.str();
}

bool Compiler::hasNonZeroClockAssignment()
{
    // Shared by all processes, so each function body is walked at most once in the whole search.
    std::set<const Symbol*> walked;
    for (instance_t& process : model->getProcesses()) {
        Symbol* s = findProcessSymbol(process);
        // Names in the edge updates resolve in the scope of their process.
        setScope(s);
        if (process.baseTemplate)
            for (edge_t& edge : process.baseTemplate->edges)
                if (assignsNonZeroToClock(edge.update, walked))
                    return true;
        // Goes back up so that the next process can be looked up by name.
        setScope(s->parent);
    }
    return false;
}

namespace {

/// Hands every expression of a function body to a test until one holds.
class FindExpression : public ORVA::ExpressionVisitor {
public:
    explicit FindExpression(std::function<bool(const expression_t&)> test) : test(std::move(test)) {}

    // Once the test has held, the short circuit skips it for the expressions still visited.
    void visitExpression(expression_t expr) override { found = found || test(expr); }

    bool found = false;

private:
    std::function<bool(const expression_t&)> test;
};

} // namespace

// Looks at the expression itself, then at its operands, and last at the body of the function it
// calls.
bool Compiler::assignsNonZeroToClock(const expression_t& expr, std::set<const Symbol*>& walked)
{
    if (expr.empty())
        return false;
    if (expr.getKind() == ASSIGN && expr[0].getType().is(CLOCK)) {
        try {
            // Only the upper bound matters: x = 0 has the range [0, 0] and passes, while x = i
            // with i in 0..5 has the upper bound 5 and counts.
            if (analyser->getRange(expr[1]).upper > 0)
                return true;
        } catch (const UndefinedRangeException&) {
            return true; // unknown values may be above 0
        }
    }
    for (uint32_t i = 0; i < expr.getSize(); ++i)
        if (assignsNonZeroToClock(expr[i], walked))
            return true;
    if (expr.getKind() != FUNCALL || expr[0].getKind() == DOT)
        return false;
    Symbol* function = analyser->getSymbol(expr[0]);
    // The order matters: the type is checked before record is cast to a function, and the
    // insertion comes last so that only functions are marked. A failed insertion means the body
    // was already entered, which also ends recursion.
    if (!function || !function->record || !function->type.is(FUNCTION) || !walked.insert(function).second)
        return false;
    auto* record = static_cast<function_t*>(function->record);
    if (!record->body)
        return false;
    // The body's names resolve in the function's scope. The caller's scope is put back on both the
    // normal and the throwing path, as the analyser follows it too.
    Symbol* caller = scope;
    setScope(function);
    FindExpression find([&](const expression_t& e) { return assignsNonZeroToClock(e, walked); });
    try {
        record->body->accept(&find);
    } catch (...) {
        setScope(caller);
        throw;
    }
    setScope(caller);
    return find.found;
}

// Rebuilds the tree from the top down: replacing i by 3 in i + a[i] gives 3 + a[3].
expression_t Compiler::substitute(const expression_t& expr, const symbol_t& symbol, int32_t value)
{
    if (expr.empty())
        return expr;
    // The constant keeps the identifier's position, so later errors still point at the source
    // text.
    if (expr.getKind() == IDENTIFIER && expr.getSymbol() == symbol)
        return expression_t::createConstant(value, expr.getPosition());
    if (expr.getSize() > 0) {
        expression_t copy = expr.clone();
        for (uint32_t i = 0; i < expr.getSize(); ++i)
            copy[i] = substitute(expr[i], symbol, value);
        return copy;
    }
    return expr;
}

// Takes conjunctions apart and drops the data conditions: x < 5 && (i == 2 && y > 1) becomes x < 5
// && y > 1. Any other operator is kept or dropped whole.
expression_t Compiler::clockPart(const expression_t& guard)
{
    if (guard.empty())
        return guard;
    if (guard.getKind() == AND) {
        expression_t left = clockPart(guard[0]);
        expression_t right = clockPart(guard[1]);
        if (left.empty())
            return right;
        if (right.empty())
            return left;
        type_t a = guard[0].getType();
        type_t b = guard[1].getType();
        // The kind comes from the original operands, tested in this order, and not from the
        // reduced ones.
        kind_t kind = (a.isConstraint() || b.isConstraint()) ? CONSTRAINT
                      : (a.isGuard() || b.isGuard())        ? GUARD
                                                            : INVARIANT;
        return expression_t::createBinary(AND, left, right, guard.getPosition(), type_t::createPrimitive(kind));
    }
    type_t type = guard.getType();
    // An integral condition is plain data even where it is accepted as a guard, so it is left out.
    if (type.isGuard() && !type.isIntegral())
        return guard;
    return expression_t();
}

// Repeated calls add to the same integer part, which must start out empty. Splitting x - y + 3
// with positiveSide true gives positive x, negative y and integer -3; splitting 7 with
// positiveSide false then makes the integer -3 + 7, so x - y + 3 < 7 reads as x - y < 4.
void Compiler::splitConstraintTerms(expression_t& positive, expression_t& negative, expression_t& integer,
                                    const expression_t& expr, bool positiveSide)
{
    // Tested before the operators, so an integer sum is moved as one term and not split further.
    if (expr.getType().is(INT)) {
        if (integer.empty())
            integer = positiveSide ? expression_t::createUnary(UNARY_MINUS, expr, expr.getPosition(),
                                                               type_t::createPrimitive(INT))
                                   : expr;
        else
            integer = expression_t::createBinary(positiveSide ? MINUS : PLUS, integer, expr, expr.getPosition(),
                                                 type_t::createPrimitive(INT));
        return;
    }
    switch (expr.getKind()) {
    case PLUS:
        splitConstraintTerms(positive, negative, integer, expr[0], positiveSide);
        splitConstraintTerms(positive, negative, integer, expr[1], positiveSide);
        return;
    case MINUS:
        splitConstraintTerms(positive, negative, integer, expr[0], positiveSide);
        // Subtraction flips the side of its right operand, so in x - (y - z) the clock z is back
        // on the side of x.
        splitConstraintTerms(positive, negative, integer, expr[1], !positiveSide);
        return;
    default:
        (positiveSide ? positive : negative) = expr;
        return;
    }
}

base::Pointer<Expression> Compiler::constantExpression(int32_t value)
{
    // The address has to be marked before the first instruction is emitted, as evaluation starts
    // there.
    uint32_t address = program->markLabel();
    program->emit(position_t(), OP_PUSH, value);
    program->emit(position_t(), OP_HALT);
    // Both sets are empty because a constant neither reads nor writes a variable.
    return program->createExpression(address, VariableSet(), VariableSet());
}

// Inserts only the first cell of the place; expandPlaces() is the one that adds all of them.
void Compiler::insertCellIndex(CellSet& cells, const place_t& place) { cells.insert(place.second); }

void Compiler::collectChannelValues(const PlaceSet& places, std::set<int32_t>& values)
{
    // Evaluated without a state, which works because the channel cells are constants. Cells that
    // have no variable are skipped, and the set merges equal ids.
    for (const place_t& place : places)
        if (Variable* cell = getVariable(place.second))
            values.insert(cell->evaluate(nullptr));
}

// ---- Statements the compiler does not support ----

int32_t Compiler::visitEmptyStatement(EmptyStatement*) { return 0; }
// Throws before emitting any code, as do the four below, so a body that holds such a statement
// cannot be compiled.
int32_t Compiler::visitSwitchStatement(SwitchStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::visitCaseStatement(CaseStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::visitDefaultStatement(DefaultStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::visitBreakStatement(BreakStatement*) { throw Bug("Not implemented"); }
int32_t Compiler::visitContinueStatement(ContinueStatement*) { throw Bug("Not implemented"); }
