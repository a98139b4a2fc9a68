// Declarations and variables: sizes and index ranges of the layout tree, the
// initial values of a declaration, the cells each declared name occupies,
// user functions and state-set query blocks.
#include <algorithm>
#include <climits>
#include <cstdio>

#include <boost/format.hpp>

#include "compiler/compiler.h"
#include "lang/function.h"
#include "model/channel.h"
#include "model/errors.h"
#include "model/system.h"
#include "model/variable.h"
#include "model/vm/program.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// "name[i]", cut at 255 characters like the element names of the layout dump.
std::string elementName(const std::string& name, int64_t index)
{
    char buffer[256];
    // An already indexed name may come in, so for nested arrays "a" becomes "a[1]" and then
    // "a[1][2]".
    std::snprintf(buffer, sizeof buffer, "%s[%d]", name.c_str(), static_cast<int>(index));
    return buffer;
}

CompileError stateVectorTooLarge(const type_t& type)
{
    return CompileError("$State_vector_too_large._Limit_is_" + std::to_string(Compiler::maxCells()) + "_variables.",
                        declaredPosition(type));
}

} // namespace

// Walks down the first subtype until a type has a usable position, meaning one whose end is not
// before its start. The outermost usable position wins, and a default position comes back if the
// chain has none.
position_t declaredPosition(const type_t& type)
{
    for (type_t t = type; !t.unknown(); t = t[0]) {
        if (t.getPosition().end >= t.getPosition().start)
            return t.getPosition();
        // A type without children has no t[0] to step to.
        if (t.size() == 0)
            break;
    }
    return position_t();
}

// Reads the size that computeSizes left in the symbol, so that must run first. The check comes
// before the symbol's cells are added, and the 64-bit sum keeps a large count plus a large size
// from wrapping below the limit.
void Compiler::reserveCells(const Symbol* s)
{
    if (uint64_t(system->getVariableCount()) + uint64_t(std::max(0, s->size)) > maxCells())
        throw stateVectorTooLarge(s->type);
}

// The total accumulates over quantifiers and is charged before the instances are emitted. An inner
// quantifier is charged once per outer instance: 10 outer values around 20 inner ones add 10 + 10
// * 20 = 210.
void Compiler::reserveInstances(const expression_t& quantifier, int64_t count)
{
    unrolledInstances += uint64_t(std::max<int64_t>(0, count));
    if (unrolledInstances > maxUnrolled())
        throw CompileError("$Quantifiers_expand_too_far._Limit_is_" + std::to_string(maxUnrolled()) + "_instances.",
                           quantifier.getPosition());
}

// Works bottom up, sizing children before their parent. The size, offset, lower and upper it
// stores are read later by reserveCells, defaultValues, declareVariable and the code emitted for
// indexing and field access.
void Compiler::computeSizes(Symbol* s)
{
    if (s->isReference) {
        if (s->first())
            computeSizes(s->first());
        // The reference itself is one cell holding an address, however large its target is. The
        // target is still sized, because code that goes through the reference uses the target's
        // layout.
        s->size = 1;
        return;
    }
    const type_t& type = s->type;
    if (type.is(RECORD)) {
        int64_t total = 0;
        for (Symbol* field = s->first(); field; field = field->following()) {
            computeSizes(field);
            field->offset = static_cast<int32_t>(total);
            total += field->size;
            // Testing after each field means the next offset is never narrowed from a sum that is
            // already over the limit.
            if (total > maxCells())
                throw stateVectorTooLarge(type);
        }
        s->size = static_cast<int32_t>(total);
        return;
    }
    if (type.is(ARRAY)) {
        Symbol* element = s->first();
        if (element)
            computeSizes(element);
        range_t r = evaluateRange(type.getArraySize());
        s->lower = r.lower;
        s->upper = r.upper;
        // The arithmetic is 64-bit because a full int range has more values than an int can count.
        // Bounds 2..5 with elements of 3 cells give 4 * 3 = 12 cells, while bounds 1..0 give none.
        int64_t count = std::max<int64_t>(0, int64_t(r.upper) - int64_t(r.lower) + 1);
        int64_t total = count * (element ? element->size : 0);
        if (total > maxCells())
            throw stateVectorTooLarge(type);
        s->size = static_cast<int32_t>(total);
        s->offset = 0;
        return;
    }
    if (type.getKind() == PROCESSSET) {
        auto* instance = static_cast<instance_t*>(s->record);
        // The free parameters are nested like array dimensions: the first one's bounds go to s,
        // the second's to s->first(), and so on. No size is set for this kind.
        Symbol* link = s;
        for (int32_t i = 0; instance && link && i < instance->freeCount; ++i, link = link->first()) {
            range_t r = evaluateRange(instance->parameters[static_cast<uint32_t>(i)].getType());
            link->lower = r.lower;
            link->upper = r.upper;
        }
        return;
    }
    if (!s->first())
        s->size = 1;
}

// Flattens the initial value of s into a list in layout order, which declareVariable then consumes
// through nextInitialValue. The symbol must be sized already, since array defaults depend on its
// lower and upper.
void Compiler::prepareInitialValues(Symbol* s)
{
    initialValues.clear();
    initialValueCursor = 0;
    if (s->value.empty() && !s->isReference) {
        // The values of the default initialiser, without building it.
        defaultValues(s, initialValues);
        return;
    }
    expression_t init = s->value.empty() ? defaultInitialiser(s) : s->value;
    bool isAddress = evaluateInitialiser(init, initialValues, s->isReference);
    if (s->isReference && !isAddress) {
        // A reference bound to a value refers to constant cells holding it.
        int32_t first = static_cast<int32_t>(system->getVariableCount());
        for (int32_t value : initialValues)
            system->addConstant(value);
        // The reference's own initial value is now the address of the first constant. Two values
        // placed in cells 40 and 41 leave just 40 in the list.
        initialValues.assign(1, first);
    }
    initialValueCursor = 0;
}

// Makes the same choices as defaultInitialiser but appends plain numbers instead of building an
// expression tree, so the two have to stay in step.
void Compiler::defaultValues(Symbol* s, std::vector<int32_t>& values)
{
    const type_t& type = s->type;
    if (type.is(ARRAY)) {
        Symbol* element = s->first();
        const int64_t count = int64_t(s->upper) - int64_t(s->lower) + 1;
        if (!element || count <= 0)
            return;
        // One element is computed and then copied for the remaining indices. If it yields 2,0 and
        // there are three elements, the list grows by 2,0,2,0,2,0.
        const size_t first = values.size();
        defaultValues(element, values);
        const size_t each = values.size() - first;
        values.reserve(first + each * size_t(count));
        for (int64_t i = 1; i < count; ++i)
            for (size_t j = 0; j < each; ++j)
                values.push_back(values[first + j]);
    } else if (type.is(RECORD)) {
        for (Symbol* field = s->first(); field; field = field->following())
            defaultValues(field, values);
    } else if ((type.is(INT) || type.is(SCALAR)) && type.is(RANGE)) {
        range_t r = evaluateRange(type);
        // Zero if the range contains it, otherwise the lower bound: [0,7] starts at 0, [2,5] at 2
        // and [-5,-2] at -5.
        values.push_back(r.lower <= 0 && 0 <= r.upper ? 0 : r.lower);
    } else {
        values.push_back(0);
    }
}

// Recurses through records and arrays and adds cells at the leaves. The same element Symbol is
// declared again for each index, so its absolute offset ends at the last element; emitted code
// therefore starts from the array's own offset and adds the index.
void Compiler::declareVariable(const std::string& prefix, Symbol* s, bool isStatic)
{
    const std::string fullName = prefix + s->name;
    const type_t& type = s->type;
    s->setAbsoluteOffset(static_cast<int32_t>(system->getVariableCount()));

    if (s->isReference) {
        system->addConstant(nextInitialValue());
    } else if (type.is(CLOCK)) {
        nextInitialValue(); // clocks take no value; keep the cursor on the next cell's
        ClockVariable* clock = system->addClock(fullName);
        scalarInfo.addClock(clock->getClockIndex());
    } else if (type.is(CHANNEL)) {
        // The value is dropped, but it has to be consumed so that later members still get their
        // own.
        nextInitialValue();
        // A channel's cell is a constant holding its id. Array elements are added in index order,
        // and enumerateChannels counts ids upwards on that basis.
        int32_t id = ChannelInfo::add(type.is(URGENT), type.is(BROADCAST), fullName);
        system->addConstant(id);
    } else if (type.is(INT) || type.is(SCALAR) || type.is(BOOL)) {
        const bool isBool = type.is(BOOL);
        int32_t value = nextInitialValue();
        int32_t lower = INT_MIN, upper = INT_MAX;
        if (isBool) {
            // Booleans are stored as 0 or 1, so an initial value of 5 becomes 1 here.
            value = value != 0 ? 1 : 0;
            lower = 0;
            upper = 1;
        } else if (type.is(RANGE)) {
            range_t r = evaluateRange(type);
            lower = r.lower;
            upper = r.upper;
            if (upper < lower)
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
            if (value < lower || value > upper)
                throw CompileError("$Initial_value_out_of_range", type.getPosition());
        }
        if (type.is(CONSTANT)) {
            system->addConstant(value);
        } else if (isStatic) {
            StaticVariable* cell = system->addStaticVariable(fullName, lower, upper);
            // No state is passed: the value is set on the static variable itself, not handed to
            // the system as an initial state value.
            cell->setValue(nullptr, value);
        } else if (type.is(META)) {
            MetaVariable* cell = system->addMetaVariable(fullName, lower, upper, value);
            scalarInfo.addMetaVariable(type, cell);
        } else {
            StateVariable* cell = system->addStateVariable(fullName, lower, upper, value);
            scalarInfo.addVariable(type, cell);
        }
    } else if (type.is(RECORD)) {
        for (Symbol* field = s->first(); field; field = field->following())
            declareVariable(fullName + ".", field, isStatic);
    } else if (type.is(ARRAY)) {
        Symbol* element = s->first();
        const type_t indexType = type.getArraySize();
        // Arrays of non-constant, non-static booleans are laid out as one bit array. All the
        // initial bits are therefore collected first, and the cells are registered with scalarInfo
        // afterwards.
        if (element && element->type.is(BOOL) && !type.isConstant() && !isStatic) {
            std::vector<bool> bits;
            for (int64_t i = s->lower; i <= s->upper; ++i)
                bits.push_back(nextInitialValue() != 0);
            const bool meta = element->type.is(META);
            std::vector<Variable*> cells;
            if (meta) {
                for (MetaBitVariable* v : system->addMetaBitArray(fullName, s->lower, bits))
                    cells.push_back(v);
            } else {
                for (StateBitVariable* v : system->addStateBitArray(fullName, s->lower, bits))
                    cells.push_back(v);
            }
            scalarInfo.enterScalarset(indexType);
            for (size_t k = 0; k < cells.size(); ++k) {
                // The position in the bit array is turned back into the declared index: with lower
                // bound 3, the first cell is registered under index 3. Each push needs its pop
                // before the next cell.
                scalarInfo.pushIndex(static_cast<uint32_t>(int64_t(s->lower) + int64_t(k)));
                if (meta)
                    scalarInfo.addMetaVariable(element->type, cells[k]);
                else
                    scalarInfo.addVariable(element->type, cells[k]);
                scalarInfo.popIndex();
            }
            scalarInfo.leaveScalarset();
        } else if (element) {
            scalarInfo.enterScalarset(indexType);
            // The 64-bit counter lets the loop end even if the upper bound is INT_MAX.
            for (int64_t i = s->lower; i <= s->upper; ++i) {
                scalarInfo.pushIndex(static_cast<uint32_t>(i));
                declareVariable(elementName(fullName, i), element, isStatic);
                scalarInfo.popIndex();
            }
            scalarInfo.leaveScalarset();
        }
    } else if (type.is(LOCATION)) {
        // Compiling the invariant may lay out cells (a call's constant
        // arguments) before the location's own: the symbol is that cell alone.
        compileLocation(s);
        s->size = 1;
        return;
    } else if (type.getKind() == FUNCTION) {
        compileFunction(s);
    } else if (type.is(COST)) {
        system->addCost();
    }
    // The size is measured from the cells really added, which for a function also covers its
    // parameters, its locals and cells created while compiling its body.
    s->size = static_cast<int32_t>(system->getVariableCount()) - s->getAbsoluteOffset();
}

// Lays out function parameters, locals and call results as static cells. No initial values are set
// here; compileLocalInitialiser emits code that stores those of locals whenever their block is
// entered.
void Compiler::declareLocalVariable(const std::string& prefix, Symbol* s)
{
    const std::string fullName = prefix + s->name;
    const type_t& type = s->type;
    s->setAbsoluteOffset(static_cast<int32_t>(system->getVariableCount()));

    if (s->isReference) {
        // The cell will hold an address, hence the non-negative range.
        system->addStaticVariable(fullName, 0, INT_MAX);
        if (s->first())
            computeSizes(s->first());
    } else if (type.is(ARRAY)) {
        range_t r = evaluateRange(type.getArraySize());
        s->lower = r.lower;
        s->upper = r.upper;
        if (Symbol* element = s->first())
            for (int64_t i = r.lower; i <= r.upper; ++i)
                declareLocalVariable(elementName(fullName, i), element);
    } else if (type.is(RECORD)) {
        for (Symbol* field = s->first(); field; field = field->following())
            declareLocalVariable(fullName + ".", field);
    } else if (type.is(INT) || type.is(SCALAR)) {
        int32_t lower = INT_MIN, upper = INT_MAX;
        if (type.is(RANGE)) {
            range_t r = evaluateRange(type);
            lower = r.lower;
            upper = r.upper;
            if (upper < lower)
                throw CompileError("$Upper_bound_must_be_larger_than_lower_bound", type.getPosition());
        }
        system->addStaticVariable(fullName, lower, upper);
    } else if (type.is(BOOL)) {
        system->addStaticVariable(fullName, 0, 1);
    } else if (type.is(CLOCK)) {
        throw CompileError("$Clock_type_not_allowed,_please_use_a_reference", type.getPosition());
    } else if (type.is(CHANNEL)) {
        throw CompileError("$Channel_type_not_allowed,_please_use_a_reference", type.getPosition());
    } else {
        throw Bug("Cannot add variable");
    }
    s->size = static_cast<int32_t>(system->getVariableCount()) - s->getAbsoluteOffset();
}

// The function's cells start with a constant holding the entry address, then the return cell, then
// parameters and locals. emitCall relies on this order: it finds the return cell by adding 1 to
// the function's address.
void Compiler::compileFunction(Symbol* function)
{
    const position_t none;
    uint32_t entry = program->markLabel();
    system->addConstant(static_cast<int32_t>(entry));
    function->returnCell = static_cast<int32_t>(system->getVariableCount());
    system->addStaticVariable("return", INT_MIN, INT_MAX);
    // The first child describes the result and gets no cells here, since emitCall allocates them
    // per call.
    for (Symbol* child = function->first() ? function->first()->following() : nullptr; child;
         child = child->following()) {
        if (!child->record)
            child->isParameter = true;
        computeSizes(child);
        reserveCells(child);
        declareLocalVariable("", child);
    }

    auto* record = static_cast<function_t*>(function->record);
    Symbol* previous = scope;
    scope = function;
    try {
        if (record && record->body)
            record->body->accept(this);
    } catch (...) {
        // The enclosing scope is put back on failure too, so a compile error leaves no dangling
        // function scope behind.
        scope = previous;
        throw;
    }
    scope = previous;

    // Control must never run off the end of a function into the code after it.
    const bool isVoid = function->first() && function->first()->type.is(VOID_TYPE);
    if (isVoid || !record || !record->body || !record->body->returns())
        program->emit(none, OP_RETURN);

    // The read set of this layout of the function, for the calls compiled
    // after it (a process copy lays the same Symbol out anew).
    functionReads.erase(function);
    CellSet reads;
    collectFunctionReads(this, function, reads);
}

// Gives the block's own variables their values once, while laying them out, and then compiles the
// statements directly. Nested blocks go through visitBlockStatement, which emits initialising code
// instead.
int32_t Compiler::compileBlock(BlockStatement* block)
{
    Symbol* blockScope = scope->addChild("", type_t());
    scope = blockScope;
    // Declares the block's frame and those of nested blocks and loops.
    block->accept(blockScope);
    for (Symbol* s = blockScope->first(); s; s = s->following()) {
        computeSizes(s);
        reserveCells(s);
        prepareInitialValues(s);
        declareVariable("", s, true);
    }
    // Taken after the declarations, so the returned address is where the block's statements begin.
    int32_t address = static_cast<int32_t>(program->markLabel());
    for (Statement* stat : *block)
        stat->accept(this);
    program->emit(position_t(), OP_HALT);
    return address;
}
