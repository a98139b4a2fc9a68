/*
 * Evaluates expressions of the modelling language and runs its functions by walking their syntax
 * trees over the locations, integers and clock region of one valuation. An expression is read as
 * one integer, as the flat list of cells of a record or array, or as a Place that can be written;
 * the three readings call each other, so side effects happen wherever they are met. Types are laid
 * out flat in one fixed order, which sizes, offsets, defaults and names must all share.
 * Parameters, locals and bound names live on a stack of cells that grows on entry to a scope and
 * is cut back to its mark on leaving. ModelFault reports an error of the model, Undecided a
 * construct that is not interpreted.
 */
#include "reference/interpreter.h"

#include <climits>
#include <deque>

#include "lang/function.h"
#include "lang/system.h"

namespace reference {

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

/// Statements one evaluation may run before it counts as endless.
constexpr int64_t STEP_LIMIT = 1000000;

// Classes a type by what lies under its prefixes, so callers can compare the result with CLOCK,
// INT or RECORD directly.
kind_t kindOf(const type_t& type) { return type.stripPrefixes().getKind(); }

// Compound types span a list of cells and go through cells(); the other value types fit the single
// integer of value().
bool isCompound(const type_t& type)
{
    const kind_t k = kindOf(type);
    return k == RECORD || k == ARRAY;
}

// Relies on the order of the enumeration: whatever kind lies between ASSIGN and ASSRSHIFT counts
// as an assignment.
bool isAssignment(kind_t k) { return k >= ASSIGN && k <= ASSRSHIFT; }

// An argument of one of these kinds is bound to a reference parameter as a place; call() passes
// others as copies of their cells.
bool isLValueKind(kind_t k)
{
    return k == IDENTIFIER || k == ARRAY || k == DOT || isAssignment(k) || k == PREINCREMENT ||
           k == PREDECREMENT;
}

/// 32-bit wrap-around arithmetic, as the engine's interpreter computes.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The relation after both sides change sign: -x < -3 says the same as x > 3. Equality and
// inequality stay as they are.
kind_t mirrored(kind_t rel)
{
    switch (rel) {
    case LT:
        return GT;
    case LE:
        return GE;
    case GT:
        return LT;
    case GE:
        return LE;
    default:
        return rel;
    }
}

// Shared by the plain operators, the compound assignments and the increments. Sums, differences
// and products are computed in 64 bits and then wrapped, so 2147483647 + 1 gives -2147483648
// without signed overflow.
int32_t arithmetic(kind_t kind, int32_t a, int32_t b)
{
    switch (kind) {
    case PLUS:
    case ASSPLUS:
    case POSTINCREMENT:
    case PREINCREMENT:
        return wrap(int64_t(a) + b);
    case MINUS:
    case ASSMINUS:
    case POSTDECREMENT:
    case PREDECREMENT:
        return wrap(int64_t(a) - b);
    case MULT:
    case ASSMULT:
        return wrap(int64_t(a) * b);
    case DIV:
    case ASSDIV:
        if (b == 0)
            throw ModelFault("division by zero");
        // The 64-bit division also covers -2147483648 / -1: its quotient 2147483648 does not fit
        // 32 bits and wraps back to -2147483648.
        return wrap(int64_t(a) / b);
    case MOD:
    case ASSMOD:
        if (b == 0)
            throw ModelFault("division by zero");
        return wrap(int64_t(a) % b);
    case BIT_AND:
    case ASSAND:
        return a & b;
    case BIT_OR:
    case ASSOR:
        return a | b;
    case BIT_XOR:
    case ASSXOR:
        return a ^ b;
    case BIT_LSHIFT:
    case ASSLSHIFT:
        // C++ does not define a 32-bit shift by a negative count or by more than 31, so no result
        // is made up for one.
        if (b < 0 || b > 31)
            throw Undecided("a shift by " + std::to_string(b));
        // Shifted as unsigned, so bits may move into or past the sign bit without signed overflow.
        return int32_t(uint32_t(a) << b);
    case BIT_RSHIFT:
    case ASSRSHIFT:
        if (b < 0 || b > 31)
            throw Undecided("a shift by " + std::to_string(b));
        return a >> b;
    case MIN:
        return a < b ? a : b;
    case MAX:
        return a > b ? a : b;
    default:
        throw Undecided("operator " + std::to_string(kind));
    }
}

} // namespace

// With constants given, constant places are read from and written to that vector; with null they
// are read from the network and a write to one throws.
Interpreter::Interpreter(const Network& network, Valuation valuation, std::vector<int32_t>* constants)
    : network(network), valuation(valuation), constants(constants)
{
}

// ---- names and places ----

const Place* Interpreter::lookup(const symbol_t& symbol) const
{
    // Searches from the innermost scope outwards and the globals last, so a local or bound name
    // hides an outer one.
    for (size_t i = scopes.size(); i > 0; --i) {
        auto it = scopes[i - 1]->find(symbol);
        if (it != scopes[i - 1]->end())
            return &it->second;
    }
    auto it = network.globals.find(symbol);
    return it != network.globals.end() ? &it->second : nullptr;
}

// The offset counts cells from the start of the place, which lets cells() read a record or array
// one cell at a time.
int32_t Interpreter::read(const Place& place, int32_t offset)
{
    const size_t k = size_t(place.ints + offset);
    switch (place.store) {
    case Store::State:
        return valuation.ints->at(k);
    case Store::Constant:
        return (constants ? *constants : network.constants).at(k);
    case Store::Frame:
        return frame.at(k);
    }
    throw std::logic_error("no store");
}

// Changes the value in place for a boolean: 5 becomes 1. Other cells are not wrapped or clamped; a
// value outside the bounds is a fault of the model.
void Interpreter::check(const Cell& cell, int32_t& value)
{
    if (cell.boolean)
        value = value != 0;
    else if (value < cell.lower || value > cell.upper)
        throw ModelFault("the value " + std::to_string(value) + " out of the range of " + cell.name);
}

// Writes one scalar or clock. A clock has no integer cell: its value goes to the region, which
// needs no upper bound here but rejects a negative value.
void Interpreter::write(const Place& place, int32_t value)
{
    const kind_t k = kindOf(place.type);
    if (k == CLOCK) {
        if (value < 0)
            throw ModelFault("the negative clock value " + std::to_string(value));
        clockRegion().assign(place.clocks, value);
        return;
    }
    Cell cell = range(place.type);
    cell.name = "an assigned variable";
    check(cell, value);
    // The value written is the one check() may have normalised, so a boolean cell holds 0 or 1.
    writeCells(place, {value});
}

// Copies without looking at ranges; callers run check() on the values first.
void Interpreter::writeCells(const Place& place, const std::vector<int32_t>& values)
{
    std::vector<int32_t>* target = nullptr;
    switch (place.store) {
    case Store::State:
        target = valuation.ints;
        break;
    case Store::Constant:
        target = constants;
        break;
    case Store::Frame:
        target = &frame;
        break;
    }
    // Null for a constant place when no constants vector was given, and for a state place when the
    // valuation has no integers.
    if (target == nullptr)
        throw std::logic_error("a write to a store that may not change");
    for (size_t i = 0; i < values.size(); ++i)
        target->at(size_t(place.ints) + i) = values[i];
}

// The size follows from the range of the index type: an index of int[2,5] gives 4 elements, with
// lower set to 2.
int32_t Interpreter::arraySize(const type_t& array, int32_t* lower)
{
    const Cell index = range(array.getArraySize());
    if (lower)
        *lower = index.lower;
    return index.upper - index.lower + 1;
}

// Finds an element by stepping whole elements from the start of the array. Integers, clocks and
// channels are numbered separately, so each offset has its own stride: with indices from 2 and two
// integers per element, index 3 lies 2 integers on.
Place Interpreter::element(const Place& array, int32_t index)
{
    int32_t lower = 0;
    const int32_t size = arraySize(array.type, &lower);
    // The comparison with lower comes first, so the difference after it is not negative.
    if (index < lower || index - lower >= size)
        throw ModelFault("the array index " + std::to_string(index) + " out of range");
    const type_t sub = array.type.getSub();
    const Counts c = counts(sub);
    const int32_t k = index - lower;
    return {sub, array.store, array.ints + k * c.ints, array.clocks + k * c.clocks, array.channels + k * c.channels};
}

// Skips the cells of the fields before the wanted one. In a record of an int, a clock and an int,
// the last field starts 1 integer and 1 clock after the record.
Place Interpreter::field(const Place& record, uint32_t index)
{
    Place p = record;
    for (uint32_t i = 0; i < index; ++i) {
        const Counts c = counts(record.type.getSubAt(i));
        p.ints += c.ints;
        p.clocks += c.clocks;
        p.channels += c.channels;
    }
    p.type = record.type.getSubAt(index);
    return p;
}

// Turns a process name with its arguments into an index into network.processes. Each argument is
// one ARRAY level around the name.
int32_t Interpreter::processIndex(const expression_t& process)
{
    std::deque<int32_t> values;
    expression_t e = process;
    while (e.getKind() == ARRAY) {
        // The outermost level holds the last argument, so pushing to the front restores the order
        // in which the ranges are listed.
        values.push_front(value(e[1]));
        e = e[0];
    }
    if (e.getKind() != IDENTIFIER)
        throw Undecided("a process named by " + process.toString());
    auto it = network.expansions.find(instanceOf(e.getSymbol()));
    if (it == network.expansions.end() || it->second.ranges.size() != values.size())
        throw Undecided("not a process: " + process.toString());
    int32_t k = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const auto [lower, count] = it->second.ranges[i];
        if (values[i] < lower || values[i] - lower >= count)
            throw ModelFault("no process " + process.toString());
        // The arguments are the digits of a mixed-radix number, the last one varying fastest. With
        // ranges of lower 0, count 2 and lower 1, count 3, the arguments 1 and 2 give 1 * 3 + 1 =
        // 4.
        k = k * count + (values[i] - lower);
    }
    return it->second.first + k;
}

// The member is identified by its position in the template's frame, then looked up in the scope of
// this one process, so the same member of two processes leads to two places.
Place Interpreter::processMember(const expression_t& dot)
{
    const Process& p = network.processes.at(size_t(processIndex(dot[0])));
    const symbol_t member = p.templ->frame[uint32_t(dot.getIndex())];
    auto it = p.scope.find(member);
    if (it == p.scope.end())
        throw Undecided("a process member without cells: " + dot.toString());
    return it->second;
}

// Resolves an expression to where its value is stored, evaluating indices, conditions and embedded
// assignments on the way.
Place Interpreter::place(const expression_t& e)
{
    switch (e.getKind()) {
    case IDENTIFIER: {
        const Place* p = lookup(e.getSymbol());
        if (p == nullptr)
            throw std::logic_error("no place for " + e.getSymbol().getName());
        return *p;
    }
    case ARRAY: {
        const Place array = place(e[0]);
        return element(array, value(e[1]));
    }
    case DOT:
        if (e[0].getType().is(PROCESS))
            return processMember(e);
        return field(place(e[0]), uint32_t(e.getIndex()));
    case INLINEIF:
        // The branch not chosen is not touched, so its side effects and faults do not occur.
        return value(e[0]) != 0 ? place(e[1]) : place(e[2]);
    case COMMA:
        cells(e[0]);
        return place(e[1]);
    default:
        if (isAssignment(e.getKind()) || e.getKind() == PREINCREMENT || e.getKind() == PREDECREMENT) {
            // The assignment must run before its target is handed on, so that a reference bound to
            // it sees the new value.
            assign(e);
            return place(e[0]);
        }
        throw Undecided("not a variable: " + e.toString());
    }
}

// ---- types ----

Counts Interpreter::counts(const type_t& type)
{
    // These sizes are the strides of element() and field(), so they must agree with what layout()
    // appends for the same type. An array of 3 records with one int and one clock counts 3
    // integers and 3 clocks.
    const type_t base = type.stripPrefixes();
    switch (base.getKind()) {
    case ARRAY: {
        const int32_t n = arraySize(type);
        const Counts element = counts(type.getSub());
        return {n * element.ints, n * element.clocks, n * element.channels};
    }
    case RECORD: {
        Counts sum;
        for (uint32_t i = 0; i < base.size(); ++i) {
            const Counts c = counts(type.getSubAt(i));
            sum.ints += c.ints;
            sum.clocks += c.clocks;
            sum.channels += c.channels;
        }
        return sum;
    }
    case CLOCK:
        return {0, 1, 0};
    case CHANNEL:
        return {0, 0, 1};
    case INT:
    case BOOL:
    case SCALAR:
        return {1, 0, 0};
    default:
        return {};
    }
}

// The bounds are expressions and are evaluated here, so the names they use must be resolvable at
// this point. An integer type without bounds keeps those a Cell starts with.
Cell Interpreter::range(const type_t& type)
{
    Cell cell;
    const kind_t k = kindOf(type);
    if (k == BOOL) {
        cell.lower = 0;
        cell.upper = 1;
        cell.boolean = true;
    } else if (k == INT || k == SCALAR) {
        const auto [lower, upper] = type.getRange();
        if (!lower.empty() && !upper.empty()) {
            cell.lower = value(lower);
            cell.upper = value(upper);
        }
    }
    return cell;
}

// Appends the leaves of a type depth first, fields in declared order and elements by rising index.
// Places are computed from this order, so changing it here means changing counts(), field() and
// appendDefaults() too.
void Interpreter::layout(const type_t& type, const std::string& name, std::vector<Cell>& cells,
                         std::vector<std::string>& clocks, std::vector<Channel>& channels)
{
    const type_t base = type.stripPrefixes();
    switch (base.getKind()) {
    case ARRAY: {
        int32_t lower = 0;
        const int32_t n = arraySize(type, &lower);
        const type_t sub = type.getSub();
        // Names carry the declared index, not the position: an array over int[1,2] named c yields
        // c[1] and c[2].
        for (int32_t i = 0; i < n; ++i)
            layout(sub, name + "[" + std::to_string(lower + i) + "]", cells, clocks, channels);
        return;
    }
    case RECORD:
        for (uint32_t i = 0; i < base.size(); ++i)
            layout(type.getSubAt(i), name + "." + base.getLabel(i), cells, clocks, channels);
        return;
    case CLOCK:
        clocks.push_back(name);
        return;
    case CHANNEL:
        // Urgent and broadcast are asked of the full type, since base has lost its prefixes.
        channels.push_back({name, type.is(URGENT), type.is(BROADCAST)});
        return;
    case INT:
    case BOOL:
    case SCALAR: {
        Cell cell = range(type);
        cell.name = name;
        cells.push_back(cell);
        return;
    }
    default:
        return;
    }
}

// The cells of a type that can be copied as a value. Locals, value parameters, assigned compounds
// and results pass through here, so a clock or channel inside one of them is refused.
std::vector<Cell> Interpreter::cellsOf(const type_t& type)
{
    std::vector<Cell> cells;
    std::vector<std::string> clocks;
    std::vector<Channel> channels;
    layout(type, "a value", cells, clocks, channels);
    if (!clocks.empty() || !channels.empty())
        throw Undecided("a clock or channel held as a value");
    return cells;
}

// Appends values in the order in which layout() appends cells, because declare() pairs the two
// lists by index.
void Interpreter::appendDefaults(const type_t& type, std::vector<int32_t>& out)
{
    const type_t base = type.stripPrefixes();
    switch (base.getKind()) {
    case ARRAY: {
        const int32_t n = arraySize(type);
        for (int32_t i = 0; i < n; ++i)
            appendDefaults(type.getSub(), out);
        return;
    }
    case RECORD:
        for (uint32_t i = 0; i < base.size(); ++i)
            appendDefaults(type.getSubAt(i), out);
        return;
    case INT:
    case BOOL:
    case SCALAR: {
        const Cell cell = range(type);
        // Zero where the range admits it, else the lower bound: int[0,3] starts at 0, int[2,5] at
        // 2.
        out.push_back(cell.lower <= 0 && 0 <= cell.upper ? 0 : cell.lower);
        return;
    }
    default:
        return;
    }
}

std::vector<int32_t> Interpreter::defaults(const type_t& type)
{
    std::vector<int32_t> out;
    appendDefaults(type, out);
    return out;
}

std::vector<int32_t> Interpreter::initialValues(const type_t& type, const expression_t& initialiser)
{
    return initialiser.empty() ? defaults(type) : cells(initialiser);
}

// Gives a global or process variable its cells in the network and returns where they start. Empty
// values stand for the defaults; a pure clock or channel has no cells and no values, and so passes
// the size check.
Place Interpreter::declare(const type_t& type, Store store, const std::string& name, std::vector<int32_t> values,
                           Network& net)
{
    std::vector<Cell> cells;
    std::vector<std::string> clocks;
    std::vector<Channel> channels;
    layout(type, name, cells, clocks, channels);
    if (values.empty())
        values = defaults(type);
    if (values.size() != cells.size())
        throw Undecided("an initialiser of " + std::to_string(values.size()) + " values for " + name);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].boolean && (values[i] < cells[i].lower || values[i] > cells[i].upper))
            throw ModelFault("the initial value " + std::to_string(values[i]) + " out of the range of " + cells[i].name);
        check(cells[i], values[i]);
    }
    std::vector<Cell>& targetCells = store == Store::State ? net.cells : net.constantCells;
    std::vector<int32_t>& targetValues = store == Store::State ? net.initial : net.constants;
    // The offsets are the sizes of the lists before this variable is appended, so the place must
    // be made before the insertions. Clocks and channels go to the network's lists whichever store
    // is named.
    Place p{type, store, int32_t(targetCells.size()), int32_t(net.clocks.size()), int32_t(net.channels.size())};
    targetCells.insert(targetCells.end(), cells.begin(), cells.end());
    targetValues.insert(targetValues.end(), values.begin(), values.end());
    net.clocks.insert(net.clocks.end(), clocks.begin(), clocks.end());
    net.channels.insert(net.channels.end(), channels.begin(), channels.end());
    return p;
}

// Pushes a variable onto the stack, with its type's defaults when values is null. The cells stay
// until leaveOwn() cuts the frame back, so a caller must have taken its mark before. The place
// holds an index, which survives a reallocation of the frame.
Place Interpreter::allocateFrame(const type_t& type, const std::vector<int32_t>* values)
{
    const std::vector<Cell> cells = cellsOf(type);
    std::vector<int32_t> own = values ? *values : defaults(type);
    if (own.size() != cells.size())
        throw Undecided("a value of " + std::to_string(own.size()) + " cells for " + type.toString());
    for (size_t i = 0; i < cells.size(); ++i)
        check(cells[i], own[i]);
    // The place is made before the insertion, while the frame's size is still the index of the
    // first new cell.
    Place p{type, Store::Frame, int32_t(frame.size()), 0, 0};
    frame.insert(frame.end(), own.begin(), own.end());
    frameCells.insert(frameCells.end(), cells.begin(), cells.end());
    return p;
}

// A valuation without a region marks a context where clocks have no meaning, and touching one
// there is refused.
Region& Interpreter::clockRegion()
{
    if (valuation.region == nullptr)
        throw Undecided("a clock where no clocks may be read or written");
    return *valuation.region;
}

// ---- clocks ----

bool Interpreter::isClockTerm(const expression_t& e) const
{
    const type_t t = e.getType();
    return !t.unknown() && (t.is(CLOCK) || t.is(DIFF));
}

// Accepts a single clock; a place of another type has no clock index to give.
int32_t Interpreter::clockOf(const expression_t& e)
{
    const Place p = place(e);
    if (kindOf(p.type) != CLOCK)
        throw Undecided("not a clock: " + e.toString());
    return p.clocks;
}

// Reduces an expression to a sum of clocks with coefficients plus a constant: x - y + 3 becomes 1
// for x, -1 for y and the constant 3. A part without clocks is evaluated to its integer.
Interpreter::ClockTerm Interpreter::clockTerm(const expression_t& e)
{
    ClockTerm t;
    if (!isClockTerm(e)) {
        t.constant = value(e);
        return t;
    }
    switch (e.getKind()) {
    case PLUS:
    case MINUS: {
        ClockTerm a = clockTerm(e[0]);
        const ClockTerm b = clockTerm(e[1]);
        const int64_t sign = e.getKind() == PLUS ? 1 : -1;
        // A clock not yet in the left operand starts at coefficient 0, and one that is there is
        // combined, so x - x ends at 0.
        for (const auto& [clock, coefficient] : b.clocks)
            a.clocks[clock] += sign * coefficient;
        a.constant += sign * b.constant;
        return a;
    }
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        t.clocks[clockOf(e)] = 1;
        return t;
    default:
        throw Undecided("a clock expression " + e.toString());
    }
}

// Moves both sides to the left, then asks the region about one clock or one difference. For x + 2
// <= y + 5 the terms are x and -y with constant -3, so the question is x - y <= 3.
bool Interpreter::compareClocks(kind_t rel, const expression_t& a, const expression_t& b)
{
    ClockTerm t = clockTerm(a);
    const ClockTerm right = clockTerm(b);
    for (const auto& [clock, coefficient] : right.clocks)
        t.clocks[clock] -= coefficient;
    t.constant -= right.constant;
    std::vector<std::pair<int32_t, int64_t>> terms;
    for (const auto& [clock, coefficient] : t.clocks)
        if (coefficient != 0)
            terms.push_back({clock, coefficient});
    // terms + constant ~ 0, that is terms ~ -constant.
    const int64_t c = -t.constant;
    Region& region = clockRegion();
    // The clocks cancelled out, as in x < x + 1, which leaves a comparison of integers.
    if (terms.empty())
        return reference::holds(rel, 0, c);
    if (terms.size() == 1 && terms[0].second == 1)
        return region.compare(terms[0].first, rel, c);
    // For 3 < x the term is -x with c = -3; turning the signs gives x > 3.
    if (terms.size() == 1 && terms[0].second == -1)
        return region.compare(terms[0].first, mirrored(rel), -c);
    if (terms.size() == 2 && terms[0].second == 1 && terms[1].second == -1)
        return region.compareDifference(terms[0].first, terms[1].first, rel, c);
    // The clocks come in the order of the container, so the subtracted one may be first; swapping
    // the arguments keeps the difference and its constant unchanged.
    if (terms.size() == 2 && terms[0].second == -1 && terms[1].second == 1)
        return region.compareDifference(terms[1].first, terms[0].first, rel, c);
    throw Undecided("a clock constraint over more than a difference");
}

// ---- expressions ----

int32_t Interpreter::value(const expression_t& e)
{
    // Truth values are returned as 0 or 1. A record or array has no single value and must be read
    // through cells().
    const kind_t kind = e.getKind();
    switch (kind) {
    case CONSTANT:
        return e.getValue();
    case IDENTIFIER:
    case ARRAY: {
        if (isClockTerm(e))
            throw Undecided("a clock read as a value: " + e.toString());
        return read(place(e));
    }
    case DOT:
        if (e[0].getType().is(PROCESS)) {
            const int32_t process = processIndex(e[0]);
            const symbol_t member = network.processes.at(size_t(process)).templ->frame[uint32_t(e.getIndex())];
            if (member.getType().is(LOCATION)) {
                if (valuation.locations == nullptr)
                    throw Undecided("a location outside a state");
                // A location used as a member, such as P.a, is 1 while the process is in it and 0
                // otherwise.
                return valuation.locations->at(size_t(process)) == stateOf(member)->index;
            }
        }
        if (isClockTerm(e))
            throw Undecided("a clock read as a value: " + e.toString());
        return read(place(e));
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD:
    case BIT_AND:
    case BIT_OR:
    case BIT_XOR:
    case BIT_LSHIFT:
    case BIT_RSHIFT:
    case MIN:
    case MAX: {
        // The left operand gets its own statement because C++ leaves the order of function
        // arguments open, and operands may have side effects.
        const int32_t a = value(e[0]);
        return arithmetic(kind, a, value(e[1]));
    }
    case AND:
        // The right side is skipped once the left decides, so a guard such as i < 3 && a[i] == 0
        // does not fault on the index.
        return value(e[0]) != 0 && value(e[1]) != 0;
    case OR:
        return value(e[0]) != 0 || value(e[1]) != 0;
    case NOT:
        return value(e[0]) == 0;
    case UNARY_MINUS:
        return wrap(-int64_t(value(e[0])));
    case LT:
    case LE:
    case EQ:
    case NEQ:
    case GE:
    case GT:
        // Clock comparisons must be caught before the operands are evaluated, since value()
        // refuses a clock.
        if (isClockTerm(e[0]) || isClockTerm(e[1]))
            return compareClocks(kind, e[0], e[1]);
        if (isCompound(e[0].getType())) {
            // Compound values are equal when their flat lists of cells are.
            const bool equal = cells(e[0]) == cells(e[1]);
            return kind == EQ ? equal : !equal;
        }
        return reference::holds(kind, value(e[0]), value(e[1]));
    case INLINEIF:
        return value(e[0]) != 0 ? value(e[1]) : value(e[2]);
    case COMMA:
        // The left side goes through cells() because it may be compound or a call without a
        // result, which value() would reject.
        cells(e[0]);
        return value(e[1]);
    case FUNCALL: {
        const std::vector<int32_t> result = call(e);
        if (result.size() != 1)
            throw Undecided("a call without one value: " + e.toString());
        return result[0];
    }
    case FORALL:
    case EXISTS:
    case SUM:
        return quantify(e);
    case DEADLOCK:
        if (!deadlock)
            throw Undecided("deadlock outside a query");
        return *deadlock;
    default:
        if (isAssignment(kind) || (kind >= POSTINCREMENT && kind <= PREDECREMENT))
            return assign(e);
        throw Undecided("the expression " + e.toString());
    }
}

// Reads an expression as its cells in layout order. Whatever is not compound falls through to
// value() and yields a list of one.
std::vector<int32_t> Interpreter::cells(const expression_t& e)
{
    switch (e.getKind()) {
    case LIST: {
        std::vector<int32_t> all;
        for (uint32_t i = 0; i < e.getSize(); ++i) {
            // Nested lists flatten in order: {1, {2, 3}} becomes 1, 2, 3.
            const std::vector<int32_t> part = cells(e[i]);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    case FUNCALL:
        return call(e);
    case COMMA:
        cells(e[0]);
        return cells(e[1]);
    case INLINEIF:
        if (isCompound(e.getType()))
            return value(e[0]) != 0 ? cells(e[1]) : cells(e[2]);
        break;
    case IDENTIFIER:
    case ARRAY:
    case DOT:
        if (isCompound(e.getType())) {
            const Place p = place(e);
            std::vector<int32_t> all;
            const int32_t n = counts(p.type).ints;
            for (int32_t i = 0; i < n; ++i)
                all.push_back(read(p, i));
            return all;
        }
        break;
    case ASSIGN:
        if (isCompound(e[0].getType())) {
            assign(e);
            return cells(e[0]);
        }
        break;
    default:
        break;
    }
    return {value(e)};
}

// Evaluates for the side effects alone; an empty expression does nothing.
void Interpreter::run(const expression_t& e)
{
    if (!e.empty())
        cells(e);
}

// Performs an assignment, increment or decrement and returns its value. A compound assignment
// returns 0, and cells() reads the target for its contents.
int32_t Interpreter::assign(const expression_t& e)
{
    const kind_t kind = e.getKind();
    const expression_t& target = e[0];
    if (kind == ASSIGN) {
        if (isCompound(target.getType())) {
            // The right side is copied out before anything is written, so a record or array may be
            // assigned from an overlapping one.
            const std::vector<int32_t> values = cells(e[1]);
            const Place p = place(target);
            const std::vector<Cell> cells = cellsOf(p.type);
            if (cells.size() != values.size())
                throw Undecided("an assignment of " + std::to_string(values.size()) + " cells");
            std::vector<int32_t> own = values;
            // Every cell is checked before the first is written, so a fault does not leave the
            // target half assigned.
            for (size_t i = 0; i < own.size(); ++i)
                check(cells[i], own[i]);
            writeCells(p, own);
            return 0;
        }
        const int32_t v = value(e[1]);
        const Place p = place(target);
        write(p, v);
        // The value is read back because the write may have normalised it: for a boolean, b = 5
        // yields 1. A clock cannot be read as a value, so its assigned integer is returned.
        return kindOf(p.type) == CLOCK ? v : read(p);
    }
    const Place p = place(target);
    if (kindOf(p.type) == CLOCK)
        throw Undecided("a clock changed by " + e.toString());
    // The old value is taken before the right side runs, so in n += f() a change of n inside f
    // does not count.
    const int32_t old = read(p);
    if (kind == POSTINCREMENT || kind == POSTDECREMENT || kind == PREINCREMENT || kind == PREDECREMENT) {
        write(p, arithmetic(kind, old, 1));
        return kind == POSTINCREMENT || kind == POSTDECREMENT ? old : read(p);
    }
    write(p, arithmetic(kind, old, value(e[1])));
    return read(p);
}

// Opens a scope with one name, for a quantifier or an iteration. The cell is allocated as a plain
// int and then named with the declared type; the caller stores the current value in it before each
// round.
Place Interpreter::enterBound(const symbol_t& name)
{
    Scope& scope = ownScopes.emplace_back();
    const Place cell = allocateFrame(type_t::createPrimitive(INT), nullptr);
    scope[name] = {name.getType(), Store::Frame, cell.ints, 0, 0};
    enter(&scope);
    return cell;
}

// Undoes one scope with the cells pushed since the mark. The scope is left before it is destroyed
// because lookup() works through pointers to scopes, and both frame vectors are cut to the same
// length to stay in step.
void Interpreter::leaveOwn(size_t mark)
{
    leave();
    ownScopes.pop_back();
    frame.resize(mark);
    frameCells.resize(mark);
}

int32_t Interpreter::quantify(const expression_t& e)
{
    const symbol_t bound = e[0].getSymbol();
    const Cell r = range(bound.getType());
    const size_t mark = frame.size();
    const Place cell = enterBound(bound);
    // Also the answer for an empty range: forall is 1, exists and sum are 0.
    int32_t result = e.getKind() == FORALL ? 1 : 0;
    // The counter is 64 bits wide so that it can pass an upper bound of 2147483647 and end the
    // loop.
    for (int64_t v = r.lower; v <= r.upper; ++v) {
        frame[size_t(cell.ints)] = int32_t(v);
        const int32_t body = value(e[1]);
        if (e.getKind() == SUM) {
            result = wrap(int64_t(result) + body);
        } else if (e.getKind() == FORALL && body == 0) {
            result = 0;
            // Stops at the first counterexample, so the body is not evaluated for later values;
            // exists does the same at its first hit.
            break;
        } else if (e.getKind() == EXISTS && body != 0) {
            result = 1;
            break;
        }
    }
    leaveOwn(mark);
    return result;
}

std::vector<int32_t> Interpreter::call(const expression_t& e)
{
    function_t* f = functionOf(e[0].getSymbol());
    if (f == nullptr || f->body == nullptr)
        throw Undecided("a call of " + e[0].toString());
    const type_t type = f->symbol.getType();
    // The function type lists the result first and the parameters after it, hence one less than
    // its size.
    const uint32_t parameters = type.size() - 1;
    const size_t mark = frame.size();
    Scope bound;
    // The arguments are evaluated while the new scope is not yet entered, so they see the caller's
    // names and not the parameters.
    for (uint32_t i = 0; i < parameters; ++i) {
        const symbol_t parameter = f->body->frame[i];
        const type_t ptype = parameter.getType();
        const expression_t& argument = e[i + 1];
        if (ptype.is(REF) && isLValueKind(argument.getKind())) {
            // A reference shares the caller's cells, so writes in the function reach them. They
            // lie below anything the call pushes and outlive it.
            bound[parameter] = place(argument);
        } else {
            const std::vector<int32_t> values = cells(argument);
            // The copy is checked against the parameter's type: 5 passed to an int[0,3] is a
            // fault.
            bound[parameter] = allocateFrame(ptype, &values);
        }
    }
    Scope& scope = ownScopes.emplace_back(std::move(bound));
    // The result and its type are members shared by nested calls. They are saved here and restored
    // after the body, so a call inside a return expression does not disturb the function around
    // it.
    const type_t savedType = returnType;
    std::vector<int32_t> savedResult = std::move(returned);
    returnType = type[0];
    returned.clear();
    enter(&scope);
    execute(f->body);
    leaveOwn(mark);
    // The result must be moved out before the caller's saved one is put back.
    std::vector<int32_t> result = std::move(returned);
    returned = std::move(savedResult);
    returnType = savedType;
    if (!type[0].is(VOID_TYPE) && result.empty())
        throw Undecided("a function that ended without a value");
    return result;
}

// ---- statements ----

int32_t Interpreter::execute(Statement* stat)
{
    // A missing statement, such as an absent else branch, does nothing. The number returned by
    // statements is the control flow: 0 goes on, 1 means a return is under way.
    if (stat == nullptr)
        return 0;
    if (++steps > STEP_LIMIT)
        throw Undecided("a function that runs too long");
    return stat->accept(this);
}

int32_t Interpreter::visitExprStatement(ExprStatement* stat)
{
    run(stat->expr);
    return 0;
}

int32_t Interpreter::visitAssertStatement(AssertStatement* stat)
{
    if (!holds(stat->expr))
        throw ModelFault("an assertion failed");
    return 0;
}

// Runs the body once and tells whether the loop must end for a return. The round is counted as
// well as its statements, because a missing body counts no step and an endless loop over it would
// not be stopped.
bool Interpreter::loopRound(Statement* body)
{
    if (execute(body) != 0)
        return true;
    if (++steps > STEP_LIMIT)
        throw Undecided("a loop that runs too long");
    return false;
}

int32_t Interpreter::visitForStatement(ForStatement* stat)
{
    // A return in the body leaves before the step expression runs.
    for (run(stat->init); holds(stat->cond); run(stat->step))
        if (loopRound(stat->stat))
            return 1;
    return 0;
}

int32_t Interpreter::visitIterationStatement(IterationStatement* stat)
{
    const Cell r = range(stat->symbol.getType());
    const size_t mark = frame.size();
    const Place cell = enterBound(stat->symbol);
    int32_t flow = 0;
    // The range is fixed before the first round, and the flow test ends the iteration once the
    // body has returned.
    for (int64_t v = r.lower; v <= r.upper && flow == 0; ++v) {
        frame[size_t(cell.ints)] = int32_t(v);
        flow = execute(stat->stat);
    }
    leaveOwn(mark);
    return flow;
}

int32_t Interpreter::visitWhileStatement(WhileStatement* stat)
{
    while (holds(stat->cond))
        if (loopRound(stat->stat))
            return 1;
    return 0;
}

int32_t Interpreter::visitDoWhileStatement(DoWhileStatement* stat)
{
    do {
        if (loopRound(stat->stat))
            return 1;
    } while (holds(stat->cond));
    return 0;
}

int32_t Interpreter::visitBlockStatement(BlockStatement* stat)
{
    const size_t mark = frame.size();
    Scope& scope = ownScopes.emplace_back();
    enter(&scope);
    int32_t flow = 0;
    // Each local takes its initialiser's value, or its type's default, as
    // the block is entered; later initialisers see the earlier locals.
    for (uint32_t i = 0; !stat->frame.isNull() && i < stat->frame.getSize(); ++i) {
        const symbol_t symbol = stat->frame[i];
        const variable_t* variable = variableOf(symbol);
        // A symbol that is no variable gets no cell here; the parameters at the head of a function
        // body's frame were bound by call() already.
        if (variable == nullptr)
            continue;
        const std::vector<int32_t> values = initialValues(symbol.getType(), variable->initialiser);
        const Place p = allocateFrame(symbol.getType(), &values);
        // The name is bound after its initialiser has been evaluated, so within that initialiser
        // it still means an outer variable.
        scope[symbol] = p;
    }
    for (Statement* inner : *stat) {
        flow = execute(inner);
        if (flow != 0)
            break;
    }
    // Reached after an early return too, so the locals go whichever way the block ends.
    leaveOwn(mark);
    return flow;
}

int32_t Interpreter::visitIfStatement(IfStatement* stat)
{
    if (holds(stat->cond))
        return execute(stat->trueCase);
    return execute(stat->falseCase);
}

int32_t Interpreter::visitReturnStatement(ReturnStatement* stat)
{
    returned.clear();
    if (!stat->value.empty()) {
        // The result is stored as cells, so records and arrays are returned like integers. A call
        // within the expression restores the shared result before this assignment.
        returned = cells(stat->value);
        const std::vector<Cell> cells = cellsOf(returnType);
        if (cells.size() != returned.size())
            throw Undecided("a return of " + std::to_string(returned.size()) + " cells");
        // Checks against the function's declared result type, normalising booleans: returning 5 as
        // int[0,3] is a fault.
        for (size_t i = 0; i < cells.size(); ++i)
            check(cells[i], returned[i]);
    }
    return 1;
}

// None of these statements is interpreted. With break and continue refused as well, a nonzero flow
// can mean nothing but a return, which the loops and blocks rely on.
int32_t Interpreter::visitSwitchStatement(SwitchStatement*) { throw Undecided("switch"); }
int32_t Interpreter::visitCaseStatement(CaseStatement*) { throw Undecided("case"); }
int32_t Interpreter::visitDefaultStatement(DefaultStatement*) { throw Undecided("default"); }
int32_t Interpreter::visitBreakStatement(BreakStatement*) { throw Undecided("break"); }
int32_t Interpreter::visitContinueStatement(ContinueStatement*) { throw Undecided("continue"); }

} // namespace reference
