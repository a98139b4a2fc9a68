/*
 * Builds a random timed-automata model as text, with queries about it, from a seed. Declarations
 * are drawn first, then each process against a Scope of the names it may use, then partner edges
 * for unmatched channels; the queries come last and name the finished processes. The expression
 * methods return source text and call one another with a falling depth, which ends the recursion.
 * All draws share one random engine, so adding or removing a draw changes what follows for the
 * same seed. Flags of the model are raised as the constructs they stand for are drawn.
 */
#include "reference/random_network.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace reference {
namespace {

/// An integer that holds 0..upper.
struct IntVar {
    // Source text rather than a bare identifier: it may be an element or a field, such as a[0] or
    // r.u, and is pasted into expressions as it stands.
    std::string name;
    int32_t upper;
};

struct ClockVar {
    std::string name;
    bool bounded; // every location of the keeper bounds it
};

/// The clocks that every location of the keeper bounds.
std::vector<ClockVar> bounded(const std::vector<ClockVar>& clocks)
{
    std::vector<ClockVar> kept;
    for (const ClockVar& c : clocks)
        if (c.bounded)
            kept.push_back(c);
    return kept;
}

struct Channel {
    std::string name;
    bool broadcast = false;
    bool urgent = false;
    bool array = false; // two channels, indexed 0 and 1
};

/// What the edges and locations of one process may name.
struct Scope {
    std::vector<IntVar> ints;     // assignable
    std::vector<IntVar> readable; // ints, constants and value parameters
    std::vector<std::string> bools;
    std::vector<ClockVar> clocks;
    std::string select;           // the edge's select variable, if any
    // Stays 0 for a select over the scalar set, whose values are not used as integers.
    int32_t selectUpper = 0;
    bool selectScalar = false;    // over the scalar set
    bool scalarProcess = false;   // the template over the scalar set: its parameter is me
};

// One edge as text. from and to are location numbers; a label left empty is omitted when the model
// is written.
struct EdgeText {
    int from = 0, to = 0;
    std::string select, guard, sync, assign;
};

// One process as text. invariants, committed and urgent run in parallel with one entry per
// location, so the later steps use invariants.size() as the number of locations.
struct ProcessText {
    std::string name;     // in the system line
    std::string header;   // "process P0()"
    std::string locals;
    std::vector<std::string> invariants;
    std::vector<bool> committed, urgent;
    std::vector<EdgeText> edges;
    bool scalar = false;  // expanded over the scalar set
    std::vector<std::string> instances; // names of the instances of a template with parameters
};

// Holds the random engine, the choices made by declare() and the model under construction. The
// members are filled by appending and are not reset, so one object serves one call of build().
class Generator {
public:
    Generator(uint32_t seed, const RandomOptions& options) : random(seed), options(options) {}
    RandomModel build();

private:
    // A value in 0..n-1. For n <= 1 it returns 0 without drawing, so an empty range causes no
    // division by zero and a single choice leaves the engine as it was.
    int pick(int n) { return n <= 1 ? 0 : int(random() % uint32_t(n)); }
    // chance(30) is true for the draws 0 to 29 out of 0 to 99.
    bool chance(int percent) { return pick(100) < percent; }
    // v must not be empty: pick(0) gives 0, and v[0] would then lie outside the vector. Callers
    // with optional entries test for that first. The result refers into v and lives no longer than
    // it.
    template <class T>
    const T& any(const std::vector<T>& v)
    {
        return v[size_t(pick(int(v.size())))];
    }
    // Both ends are included: number(-2, 2) chooses among five values.
    std::string number(int lower, int upper) { return std::to_string(lower + pick(upper - lower + 1)); }

    void declare(std::ostringstream& out);
    void declareFunctions(std::ostringstream& out);
    Scope globalScope() const;
    ProcessText makeProcess(const std::string& name, Scope scope, bool keeper, int locations);
    void addPartners(std::vector<ProcessText>& processes);

    std::string index(const Scope& s);
    std::string nonNegative(const Scope& s, int depth);
    std::string intTerm(const Scope& s, int depth);
    std::string dataCondition(const Scope& s, int depth);
    std::string clockCondition(const Scope& s, bool invariant);
    std::string update(const Scope& s, bool broadcastReceiver);
    std::string assignInt(const Scope& s, const IntVar& v);
    std::string clockAssignment(const Scope& s);
    std::string query(const std::vector<ProcessText>& processes, bool& differences);
    std::string location(const std::vector<ProcessText>& processes);
    std::string queryCondition(const std::vector<ProcessText>& processes, bool& differences);
    std::string livenessQuery(const std::vector<ProcessText>& processes, bool& differences);

    std::mt19937 random;
    RandomOptions options;
    RandomModel model;

    std::vector<IntVar> ints; // i, j, n
    bool hasBool = false, hasArray = false, hasBoolArray = false, hasRecord = false, hasMeta = false;
    bool hasConst = false;
    int constValue = 1;
    std::vector<std::string> plainClocks;
    bool clockArray = false;   // c[0], c[1]
    std::map<std::string, int> bounds; // bounded clock -> its invariant constant in the keeper
    std::vector<Channel> channels;
    bool scalars = false, owner = false, goArray = false, localClock = false;
    int scalarSize = 2;
    // Functions declared, by name.
    std::set<std::string> functions;
    std::map<std::string, int> assignments; // of each integer variable, by name
    int functionRange = 0; // the range 0..R of the integer functions' parameters and results
};

// ---- declarations ----

void Generator::declare(std::ostringstream& out)
{
    scalars = chance(20);
    // Clocks: at most three, so that the regions stay few.
    if (chance(30)) {
        // The array counts as two clocks, so at most one plain clock joins it.
        clockArray = true;
        model.clockArray = true;
        if (chance(50))
            plainClocks.push_back("x");
    } else {
        // With a scalar set the clocks are x or x and y; without one, up to x, y and z.
        const int n = 1 + pick(scalars ? 2 : 3);
        for (int k = 0; k < n; ++k)
            plainClocks.push_back(std::string(1, char('x' + k)));
    }
    const int clockCount = int(plainClocks.size()) + (clockArray ? 2 : 0);
    // w is declared inside the scalar template, so each of its instances has one. With a set of
    // two, one global clock and the two copies of w already make three clocks.
    localClock = scalars && clockCount <= 1 && chance(60);
    // When this draw fails, bounds stays empty and build() makes no keeper.
    if (chance(65)) {
        // The keeper bounds one or two clocks in every location: they may
        // appear in differences and in suprema.
        std::vector<std::string> all = plainClocks;
        if (clockArray) {
            all.push_back("c[0]");
            all.push_back("c[1]");
        }
        std::shuffle(all.begin(), all.end(), random);
        // Takes the first one or two names of the shuffled list; the minimum keeps the loop inside
        // a list of one clock. Each chosen clock gets a bound of 2 to 4.
        const int n = std::min<int>(int(all.size()), 1 + pick(2));
        for (int k = 0; k < n; ++k)
            bounds[all[size_t(k)]] = 2 + pick(3);
    }

    const int intCount = 1 + pick(3);
    const char* const names[] = {"i", "j", "n"};
    for (int k = 0; k < intCount; ++k)
        ints.push_back({names[k], 1 + pick(3)});
    // The integer functions take the range of the first variable, i. Another variable is passed by
    // reference when its upper value equals this one, and by value to next() when it is no larger.
    functionRange = ints[0].upper;
    hasBool = chance(60);
    hasArray = chance(40);
    hasBoolArray = chance(20);
    hasRecord = chance(30);
    hasMeta = chance(25);
    hasConst = chance(50);
    constValue = 1 + pick(2);

    if (!plainClocks.empty()) {
        out << "clock";
        for (size_t k = 0; k < plainClocks.size(); ++k)
            out << (k ? ", " : " ") << plainClocks[k];
        out << ";\n";
    }
    if (clockArray)
        out << "clock c[2];\n";
    // An initial value, when there is one, is drawn from 0..upper and so fits the declared range.
    for (const IntVar& v : ints)
        out << "int[0," << v.upper << "] " << v.name << (chance(20) ? " = " + number(0, v.upper) : "") << ";\n";
    if (hasBool)
        out << "bool f" << (chance(30) ? " = true" : "") << ";\n";
    if (hasArray)
        out << "int[0,2] a[2]" << (chance(30) ? " = {" + number(0, 2) + ", " + number(0, 2) + "}" : "") << ";\n";
    if (hasBoolArray)
        out << "bool bs[2];\n";
    if (hasRecord)
        out << "typedef struct { int[0,2] u; bool v; } rec_t;\nrec_t r" << (chance(30) ? " = { 1, true }" : "")
            << ";\n";
    // The integer variables reach at most 3, so v + 1 fits the range of m.
    if (hasMeta)
        out << "meta int[0,4] m;\n";
    if (hasConst)
        out << "const int K = " << constValue << ";\n";
    // The typedef goes first because st, owner and go are typed or indexed by id_t. Cells of st
    // hold 0..2, which is why updates of them are reduced modulo 3.
    if (scalars) {
        scalarSize = chance(75) ? 2 : 3;
        owner = chance(50);
        goArray = chance(60);
        model.scalarSets = true;
        out << "typedef scalar[" << scalarSize << "] id_t;\nint[0,2] st[id_t];\n";
        if (owner)
            out << "id_t owner;\n";
        if (goArray)
            out << "chan go[id_t];\n";
    }

    // The fields are name, broadcast, urgent and array, in that order: u1 is an urgent binary
    // channel, ub1 both urgent and broadcast, and ca a plain array of two.
    const Channel kinds[] = {{"c1"}, {"b1", true}, {"u1", false, true}, {"ub1", true, true}, {"ca", false, false, true}};
    for (const Channel& kind : kinds)
        if (chance(35))
            channels.push_back(kind);
    for (const Channel& c : channels)
        out << (c.urgent ? "urgent " : "") << (c.broadcast ? "broadcast " : "") << "chan " << c.name
            << (c.array ? "[2]" : "") << ";\n";

    // Comes after the declarations because the function bodies name the variables, clocks and
    // types written above.
    declareFunctions(out);
}

void Generator::declareFunctions(std::ostringstream& out)
{
    // Each function is offered with a 35 percent chance, and those over the array, the record or
    // the meta variable just when that object was declared. The names written are kept in
    // functions, which the expression methods consult before they write a call.
    const std::string R = std::to_string(functionRange);
    const std::string range = "int[0," + R + "]";
    auto add = [&](const std::string& name, const std::string& text) {
        if (chance(35)) {
            functions.insert(name);
            out << text << "\n";
        }
    };
    // With R = 2, next turns 0, 1, 2 into 1, 2, 0, and step takes v + d modulo 3. Both results
    // stay in 0..R as long as d is not negative, which holds for the arguments assignInt() passes.
    add("next", range + " next(" + range + " v) { return v < " + R + " ? v + 1 : 0; }");
    add("step", "void step(" + range + " &v, int d) { v = (v + d) % " + std::to_string(functionRange + 1) + "; }");
    // The loop runs while t is even and above 1, so 2 becomes 1, while 0, 1 and 3 come back
    // unchanged.
    add("halve", range + " halve(" + range + " v) { int t = v; while (t > 1 && t % 2 == 0) t = t / 2; return t; }");
    // The body runs once before the test, so digits(0) is 1. For 3, q goes to 1 and then to 0,
    // which gives 2.
    add("digits", "int digits(int q) { int t = 0; do { t++; q = q / 2; } while (q > 0); return t; }");
    // With R = 3 and v = 3, m becomes 4, the top of its range, and v wraps to 0.
    if (hasMeta)
        add("viaMeta", "void viaMeta(" + range + " &v) { m = v + 1; v = m % " + std::to_string(functionRange + 1) +
                           "; }");
    if (hasArray) {
        // q must be 0 or 1; the calls take their argument from index(), which keeps to that.
        add("isFree", "bool isFree(int q) { return a[q] == 0; }");
        add("clearAll", "void clearAll() { for (q : int[0,1]) a[q] = 0; }");
        add("total", "int total() { int s = 0; int q; for (q = 0; q < 2; q++) s += a[q]; return s; }");
        add("swapCells", "void swapCells() { int t = a[0]; a[0] = a[1]; a[1] = t; }");
        add("none", "bool none() { return forall (q : int[0,1]) a[q] == 0; }");
        add("weight", "int weight() { return sum (q : int[0,1]) a[q]; }");
    }
    if (hasRecord) {
        // q % 3 fits the range of u for a q that is not negative: make(2) gives { 2, true } and
        // make(3) gives { 0, true }.
        add("make", "rec_t make(int q) { rec_t t = { q % 3, q > 1 }; return t; }");
        // v is toggled before it is tested, so the branch follows the new value: { 1, false }
        // becomes { 2, true }, and a second flip gives { 0, false }.
        add("flip", "void flip(rec_t &t) { t.v = !t.v; if (t.v) { t.u = (t.u + 1) % 3; } else t.u = 0; }");
    }
    if (!plainClocks.empty() || clockArray) {
        add("restart", "void restart(clock &w) { w = 0; }");
        // q % 4 sets the clock to 0..3.
        add("wind", "void wind(clock &w, int q) { w = q % 4; }");
        // Global clocks written in a body, on some paths only.
        const std::string first = plainClocks.empty() ? "c[0]" : plainClocks[0];
        add("settle", "void settle(int q) { if (q > 0) " + first + " = q % 3; else " + first + " = 0; }");
        if (clockArray)
            add("clearClocks", "void clearClocks() { for (q : int[0,1]) c[q] = 0; }");
    }
}

Scope Generator::globalScope() const
{
    // The names that every process and every query may use; build() adds local names and
    // parameters to its own copies. Elements and fields are entered as variables of their own, so
    // a[0] is drawn and assigned just as i is. The meta variable m is left out: the text that
    // reads it writes it immediately before.
    Scope s;
    s.ints = ints;
    if (hasArray) {
        s.ints.push_back({"a[0]", 2});
        s.ints.push_back({"a[1]", 2});
    }
    if (hasRecord)
        s.ints.push_back({"r.u", 2});
    // Copied before K is added, so the constant can be read but is not offered as the target of an
    // assignment.
    s.readable = s.ints;
    if (hasConst)
        s.readable.push_back({"K", constValue});
    if (hasBool)
        s.bools.push_back("f");
    if (hasBoolArray) {
        s.bools.push_back("bs[0]");
        s.bools.push_back("bs[1]");
    }
    if (hasRecord)
        s.bools.push_back("r.v");
    // The flag is looked up in bounds, so declare() must have filled that map before a scope is
    // made.
    for (const std::string& c : plainClocks)
        s.clocks.push_back({c, bounds.count(c) > 0});
    if (clockArray) {
        s.clocks.push_back({"c[0]", bounds.count("c[0]") > 0});
        s.clocks.push_back({"c[1]", bounds.count("c[1]") > 0});
    }
    return s;
}

// ---- expressions ----

std::string Generator::index(const Scope& s)
{
    // An index in 0..1 for the arrays of two. A variable enters as v % 2, which stays in that
    // range because readable names are not negative.
    std::vector<std::string> forms{"0", "1"};
    if (!s.select.empty() && !s.selectScalar && s.selectUpper == 1)
        forms.push_back(s.select);
    // Names with a bracket are skipped, so an index does not contain another array access.
    for (const IntVar& v : s.readable)
        if (v.name.find('[') == std::string::npos)
            forms.push_back(v.name + " % 2");
    return any(forms);
}

std::string Generator::nonNegative(const Scope& s, int depth)
{
    // Text of an integer expression whose value is not negative. There is no subtraction or minus
    // sign among the forms, so callers can apply % and get a value from 0 up. Compound results are
    // in parentheses, so an operator may follow directly. At depth 0 just the first three cases, a
    // number or a name, can be drawn.
    switch (depth > 0 ? pick(9) : pick(3)) {
    case 0:
        return number(0, 3);
    case 1:
    case 2:
        // A select over the scalar set is excluded because its value is not an integer.
        if (!s.select.empty() && !s.selectScalar && chance(30))
            return s.select;
        return any(s.readable).name;
    case 3:
        return "(" + nonNegative(s, depth - 1) + " + " + nonNegative(s, depth - 1) + ")";
    case 4:
        return "(" + nonNegative(s, depth - 1) + " * " + number(0, 2) + ")";
    case 5: {
        const char* const ops[] = {" <? ", " >? ", " / ", " & ", " | ", " ^ ", " >> ", " << "};
        const std::string op = ops[pick(8)];
        // The right side depends on the operator: a divisor is 1 or 2 and so not zero, a shift
        // goes by one place, and the other operators take a simple term.
        const std::string right = op == " / " ? number(1, 2) : op == " >> " || op == " << " ? "1" : nonNegative(s, 0);
        return "(" + nonNegative(s, depth - 1) + op + right + ")";
    }
    case 6:
        return "(" + dataCondition(s, 0) + " ? " + nonNegative(s, depth - 1) + " : " + nonNegative(s, depth - 1) + ")";
    case 7:
        if (hasArray)
            return "a[" + index(s) + "]";
        if (s.scalarProcess)
            return "st[me]";
        return any(s.readable).name;
    default: {
        // Gathers the calls that are valid here: functions that were declared, and cells of st
        // whose index, me or the select value, is in scope.
        std::vector<std::string> calls;
        if (functions.count("total"))
            calls.push_back("total()");
        if (functions.count("weight"))
            calls.push_back("weight()");
        if (functions.count("digits"))
            calls.push_back("digits(" + any(s.readable).name + ")");
        // The parameter of next holds 0..R, so variables with a wider range are passed over. halve
        // has the same parameter but reduces its argument modulo R + 1 instead, which admits any
        // readable name.
        if (functions.count("next"))
            for (const IntVar& v : s.readable)
                if (v.upper <= functionRange)
                    calls.push_back("next(" + v.name + ")");
        if (functions.count("halve"))
            calls.push_back("halve(" + any(s.readable).name + " % " + std::to_string(functionRange + 1) + ")");
        if (s.scalarProcess)
            calls.push_back("st[me]");
        if (scalars && !s.select.empty() && s.selectScalar)
            calls.push_back("st[" + s.select + "]");
        if (scalars && chance(30))
            calls.push_back("(sum (q : id_t) st[q])");
        // Without functions or scalar cells nothing was gathered, and any() needs at least one
        // entry.
        if (calls.empty())
            return number(0, 3);
        return any(calls);
    }
    }
}

std::string Generator::intTerm(const Scope& s, int depth)
{
    // Two cases in five subtract or negate, so the value may be below zero. dataCondition() alone
    // uses these terms, inside comparisons, so a negative value is compared but not stored in a
    // variable or used as an index.
    switch (pick(5)) {
    case 0:
        return "(" + nonNegative(s, depth) + " - " + nonNegative(s, 0) + ")";
    case 1:
        return "-" + nonNegative(s, 0);
    default:
        return nonNegative(s, depth);
    }
}

std::string Generator::dataCondition(const Scope& s, int depth)
{
    const char* const relations[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
    // A condition over data, without clocks. Depth 0 draws from cases 0 to 5; the others join or
    // negate conditions of depth - 1 and add parentheses, so the operators around them cannot
    // regroup the parts.
    switch (depth > 0 ? pick(10) : pick(6)) {
    case 0:
    case 1:
    case 2:
        return intTerm(s, depth) + relations[pick(6)] + number(0, 3);
    case 3:
        return any(s.readable).name + relations[pick(6)] + nonNegative(s, 0);
    case 4:
        if (!s.bools.empty())
            return (chance(50) ? "!" : "") + any(s.bools);
        return any(s.readable).name + " == " + number(0, 1);
    case 5: {
        std::vector<std::string> forms;
        if (functions.count("isFree"))
            forms.push_back("isFree(" + index(s) + ")");
        if (functions.count("none"))
            forms.push_back("none()");
        // The parentheses end the body of the quantifier, which could otherwise take in an && or
        // || that follows.
        if (hasArray)
            forms.push_back(std::string(chance(50) ? "(exists" : "(forall") + " (q : int[0,1]) a[q]" +
                            relations[pick(6)] + number(0, 2) + ")");
        // Values of the scalar set, owner, me and s, are compared for equality or inequality
        // alone, while the cells of st are integers and take any relation.
        if (s.scalarProcess) {
            forms.push_back("st[me] " + std::string(relations[pick(6)]) + number(0, 2));
            if (owner)
                forms.push_back(std::string(chance(50) ? "owner == me" : "owner != me"));
        }
        if (scalars && !s.select.empty() && s.selectScalar) {
            forms.push_back("st[" + s.select + "]" + relations[pick(6)] + number(0, 2));
            if (owner)
                forms.push_back("owner == " + s.select);
        }
        if (scalars)
            forms.push_back(std::string(chance(50) ? "(exists" : "(forall") + " (q : id_t) st[q]" + relations[pick(6)] +
                            number(0, 2) + ")");
        // The function, array and scalar forms all depend on optional declarations, so this plain
        // comparison stands in when there are none.
        if (forms.empty())
            return any(s.readable).name + " != " + number(0, 3);
        return any(forms);
    }
    case 6:
    case 7:
        return "(" + dataCondition(s, depth - 1) + " && " + dataCondition(s, depth - 1) + ")";
    case 8:
        return "(" + dataCondition(s, depth - 1) + " || " + dataCondition(s, depth - 1) + ")";
    default:
        return "!(" + dataCondition(s, depth - 1) + ")";
    }
}

std::string Generator::clockCondition(const Scope& s, bool invariant)
{
    const ClockVar& x = any(s.clocks);
    const char* const lower[] = {" >= ", " > "};
    const char* const upper[] = {" <= ", " < "};
    // Invariants bound a clock from above, by at least 2, so a clock at 0 satisfies either
    // relation.
    if (invariant) {
        if (clockArray && chance(20))
            return "c[" + index(s) + "] <= " + number(2, 4);
        return x.name + upper[pick(2)] + number(2, 4);
    }
    // Differences between clocks are written for clocks that the keeper bounds, or for one such
    // clock and an unbounded plain one; the other cases compare a single clock with a value.
    const std::vector<ClockVar> boundedClocks = bounded(s.clocks);
    switch (pick(10)) {
    case 0:
    case 1:
    case 2:
        return x.name + lower[pick(2)] + number(0, 4);
    case 3:
    case 4:
        return x.name + upper[pick(2)] + number(1, 4);
    case 5:
        return x.name + " == " + number(0, 3);
    case 6: {
        // A bound read from a variable.
        const IntVar& v = any(s.readable);
        return x.name + (chance(50) ? " >= " : " < ") + v.name;
    }
    case 7:
        if (clockArray)
            return chance(50) ? "c[" + index(s) + "]" + lower[pick(2)] + number(0, 3)
                              : "(forall (q : int[0,1]) c[q] <= " + number(1, 4) + ")";
        return x.name + " > " + number(0, 2);
    default:
        if (boundedClocks.size() >= 2) {
            model.differences = true;
            // Picks two different clocks. The second index is drawn from one value fewer and moved
            // up when it reaches the first: with two clocks, a = 0 and a drawn b of 0 give 0 and
            // 1, while a = 1 and b = 0 stay as they are.
            const size_t a = size_t(pick(int(boundedClocks.size())));
            size_t b = size_t(pick(int(boundedClocks.size()) - 1));
            if (b >= a)
                ++b;
            const char* const relations[] = {" <= ", " < ", " >= ", " > ", " == "};
            if (chance(20))
                return boundedClocks[a].name + relations[pick(5)] + boundedClocks[b].name;
            return boundedClocks[a].name + " - " + boundedClocks[b].name + relations[pick(5)] + number(-2, 2);
        }
        // x must be one of the plain global clocks and not bounded by the keeper; the array clocks
        // and the local w do not qualify.
        if (boundedClocks.size() == 1 && !x.bounded &&
            std::find(plainClocks.begin(), plainClocks.end(), x.name) != plainClocks.end() && chance(60)) {
            // A clock that may grow for ever against a bounded one: once it
            // passes the largest constant the bounded one keeps their
            // difference at least 0, clear of a constant of at most 0.
            model.differences = true;
            const std::string& b = boundedClocks.front().name;
            const char* const relations[] = {" <= ", " < ", " >= ", " > "};
            // The two forms state the same kind of constraint from either side, hence the mirrored
            // constants: x - b >= -1 says the same as b - x <= 1.
            if (chance(50))
                return x.name + " - " + b + relations[pick(4)] + number(-2, 0);
            return b + " - " + x.name + relations[pick(4)] + number(0, 2);
        }
        return x.name + lower[pick(2)] + number(1, 3);
    }
}

std::string Generator::assignInt(const Scope& s, const IntVar& v)
{
    // build() compares these counts when it chooses the variable of a progress measure.
    ++assignments[v.name];
    // The number of values of v, so that % modulus brings any value that is not negative into
    // 0..upper. With an upper value of 2 the modulus is 3, and 2 + 1 wraps to 0.
    const std::string modulus = std::to_string(v.upper + 1);
    switch (pick(8)) {
    case 0:
        return v.name + " = " + number(0, v.upper);
    case 1:
        // The select value is assigned directly, without a modulus, so its whole range must fit
        // that of v.
        if (!s.select.empty() && !s.selectScalar && s.selectUpper <= v.upper)
            return v.name + " = " + s.select;
        return v.name + " = (" + v.name + " + 1) % " + modulus;
    case 2:
        // With an upper value of 1 or 3, flipping the lowest bit swaps 0 with 1 and 2 with 3 and
        // stays in range. With 2 it would turn 2 into 3, so such a variable is halved instead.
        if (v.upper % 2 == 1)
            return v.name + " ^= 1";
        return v.name + " /= 2";
    case 3:
        return v.name + (chance(50) ? " %= 2" : " = " + v.name + " < " + std::to_string(v.upper) + " ? " + v.name +
                                                    " + 1 : 0");
    case 4:
        // v + 1 is stored in m, which holds at most 4. The two assignments run in order, so v
        // reads the value just written.
        if (hasMeta && v.upper + 1 <= 4)
            return "m = " + v.name + " + 1, " + v.name + " = m % " + modulus;
        return v.name + " = " + nonNegative(s, 1) + " % " + modulus;
    case 5:
        // step and viaMeta take v by reference as int[0,R], so the variable must have exactly that
        // range. When none of the four functions was declared, the assignment below serves
        // instead.
        if (v.upper == functionRange) {
            if (functions.count("step"))
                return "step(" + v.name + ", " + nonNegative(s, 0) + ")";
            if (functions.count("next"))
                return v.name + " = next(" + v.name + ")";
            if (functions.count("viaMeta"))
                return "viaMeta(" + v.name + ")";
            if (functions.count("halve"))
                return v.name + " = halve(" + v.name + ")";
        }
        return v.name + " = " + nonNegative(s, 2) + " % " + modulus;
    default:
        return v.name + " = " + nonNegative(s, 2) + " % " + modulus;
    }
}

std::string Generator::clockAssignment(const Scope& s)
{
    const ClockVar& x = any(s.clocks);
    // A clock argument: of a variable index now and then.
    const std::string argument = clockArray && chance(40) ? "c[" + index(s) + "]" : x.name;
    if (chance(2)) {
        // Refused by the reader: a clock's value is no integer.
        model.clockCopy = true;
        return x.name + " = " + any(s.clocks).name + (chance(50) ? "" : " + 1");
    }
    switch (pick(6)) {
    case 0:
        if (clockArray)
            return "c[" + index(s) + "] = 0";
        return x.name + " = 0";
    case 1: {
        // Raised wherever the assigned value may differ from 0, even if it can also turn out to be
        // 0, as in x = i.
        model.nonZeroClockAssignment = true;
        if (chance(50))
            return x.name + " = " + number(1, 3);
        return x.name + " = " + any(s.readable).name;
    }
    case 2:
        if (functions.count("restart"))
            return "restart(" + argument + ")";
        if (functions.count("clearClocks"))
            return "clearClocks()";
        return x.name + " = 0";
    case 3:
        // wind is preferred to settle, and a plain reset remains when neither was declared. Both
        // functions may leave a clock above 0, hence the flag.
        if (functions.count("wind")) {
            model.nonZeroClockAssignment = true;
            return "wind(" + argument + ", " + nonNegative(s, 0) + ")";
        }
        if (functions.count("settle")) {
            model.nonZeroClockAssignment = true;
            return "settle(" + nonNegative(s, 0) + ")";
        }
        return x.name + " = 0";
    default:
        return x.name + " = 0";
    }
}

std::string Generator::update(const Scope& s, bool broadcastReceiver)
{
    // Draws zero to three assignments. A case whose object was not declared adds nothing, so the
    // result can be empty, and the edge then has no assign label.
    std::vector<std::string> parts;
    const int n = pick(4);
    for (int k = 0; k < n; ++k) {
        // This replaces the whole choice below: such an edge writes st[me] and nothing else.
        if (broadcastReceiver && scalars && s.scalarProcess) {
            // Receivers of one broadcast run their updates in process order:
            // in a symmetric model each writes only its own cells.
            parts.push_back(chance(50) ? "st[me] = (st[me] + 1) % 3" : "st[me] = 0");
            continue;
        }
        switch (pick(11)) {
        case 0:
        case 1:
        case 2:
            parts.push_back(assignInt(s, any(s.ints)));
            break;
        case 3:
            if (!s.bools.empty()) {
                const std::string b = any(s.bools);
                parts.push_back(b + (chance(50) ? " = !" + b : " = " + dataCondition(s, 0)));
            }
            break;
        case 4:
        case 5:
            if (!s.clocks.empty())
                parts.push_back(clockAssignment(s));
            break;
        case 6:
            if (hasArray) {
                // Cells of a hold 0..2, hence the modulus 3; r.u below has the same range.
                std::vector<std::string> forms{"a[" + index(s) + "] = " + nonNegative(s, 1) + " % 3"};
                for (const char* f : {"clearAll", "swapCells"})
                    if (functions.count(f))
                        forms.push_back(std::string(f) + "()");
                parts.push_back(any(forms));
            }
            break;
        case 7:
            if (hasRecord) {
                std::vector<std::string> forms{"r.u = " + nonNegative(s, 1) + " % 3", "r.v = !r.v"};
                if (functions.count("make"))
                    forms.push_back("r = make(" + nonNegative(s, 0) + ")");
                if (functions.count("flip"))
                    forms.push_back("flip(r)");
                parts.push_back(any(forms));
            }
            break;
        case 8:
            if (hasBoolArray)
                parts.push_back("bs[" + index(s) + "] = " + dataCondition(s, 0));
            break;
        default:
            // owner can take a value of id_t that is in scope: me in the scalar process, s under a
            // scalar select. A process with neither of them adds nothing in this case.
            if (scalars) {
                if (s.scalarProcess) {
                    parts.push_back(chance(50) ? "st[me] = (st[me] + 1) % 3" : owner ? "owner = me" : "st[me] = 0");
                } else if (!s.select.empty() && s.selectScalar) {
                    parts.push_back(chance(50) ? "st[" + s.select + "] = " + nonNegative(s, 0) + " % 3"
                                    : owner ? "owner = " + s.select
                                            : "st[" + s.select + "] = 0");
                }
            }
            break;
        }
    }
    std::string text;
    for (const std::string& p : parts)
        text += (text.empty() ? "" : ", ") + p;
    return text;
}

// ---- processes ----

ProcessText Generator::makeProcess(const std::string& name, Scope scope, bool keeper, int locations)
{
    // Draws the locations, then edges between them, then the keeper's reset edges. A keeper needs
    // a non-empty bounds.
    ProcessText p;
    p.name = name;
    p.scalar = scope.scalarProcess;
    for (int l = 0; l < locations; ++l) {
        // The initial location l0 is neither committed nor urgent, and no location is both.
        const bool committed = l > 0 && chance(15);
        p.committed.push_back(committed);
        p.urgent.push_back(l > 0 && !committed && chance(10));
        std::string invariant;
        if (keeper) {
            // Each clock in bounds is limited in each location; the bounded flag of a clock rests
            // on this. Relation and constant are drawn apart, so a bound of 3 can give x <= 3, x <
            // 3, x <= 4 or x < 4.
            for (const auto& [clock, bound] : bounds)
                invariant += (invariant.empty() ? "" : " && ") + clock + (chance(80) ? " <= " : " < ") +
                             std::to_string(chance(80) ? bound : bound + 1);
        } else if (!scope.clocks.empty() && chance(25)) {
            invariant = clockCondition(scope, true);
            // While the data condition holds, such an invariant leaves the clock free.
            if (chance(20))
                invariant = dataCondition(scope, 0) + " || " + invariant;
        }
        p.invariants.push_back(invariant);
    }
    // Between as many edges as locations and two more. The ends are drawn freely, so an edge may
    // loop and a location may stay without edges.
    const int edges = locations + pick(3);
    for (int k = 0; k < edges; ++k) {
        EdgeText e;
        e.from = pick(locations);
        e.to = pick(locations);
        // A copy for this edge, so that its select variable is not visible to the next one.
        Scope s = scope;
        if (chance(20)) {
            s.select = "s";
            // With go channels, a select in an ordinary process ranges over id_t, which allows the
            // edge to send on go[s].
            if (scalars && (chance(60) || (goArray && !scope.scalarProcess))) {
                s.selectScalar = true;
                e.select = "s : id_t";
            } else {
                s.selectUpper = 1;
                e.select = "s : int[0,1]";
            }
        }
        bool clockGuardAllowed = !s.clocks.empty();
        bool broadcastReceiver = false;
        if (chance(40)) {
            std::vector<std::string> syncs;
            std::vector<bool> urgent, broadcast, receive;
            // The four vectors grow together, so one index into syncs also finds the flags of that
            // synchronisation.
            auto offer = [&](const std::string& text, bool u, bool b, bool r) {
                syncs.push_back(text);
                urgent.push_back(u);
                broadcast.push_back(b);
                receive.push_back(r);
            };
            for (const Channel& c : channels) {
                const std::string target = c.array ? c.name + "[" + index(s) + "]" : c.name;
                offer(target + "!", c.urgent, c.broadcast, false);
                offer(target + "?", c.urgent, c.broadcast, true);
            }
            // The scalar process receives on its own channel and the others send to a selected
            // one; the two can synchronise when s has the value of me.
            if (goArray) {
                if (scope.scalarProcess)
                    offer("go[me]?", false, false, true);
                else if (s.selectScalar)
                    offer("go[s]!", false, false, false);
            }
            if (!syncs.empty()) {
                const size_t k = size_t(pick(int(syncs.size())));
                e.sync = syncs[k];
                // Clock guards are kept off edges on urgent channels and off receivers of
                // broadcasts, so the guards below must be drawn after the synchronisation.
                if (urgent[k] || (broadcast[k] && receive[k]))
                    clockGuardAllowed = false;
                broadcastReceiver = broadcast[k] && receive[k];
            }
        }
        std::vector<std::string> guard;
        if (chance(60))
            guard.push_back(dataCondition(s, chance(30) ? 1 : 0));
        if (clockGuardAllowed && chance(55)) {
            guard.push_back(clockCondition(s, false));
            if (chance(20))
                guard.push_back(clockCondition(s, false));
            // Replaces the last clock condition by a disjunction in parentheses, so that it stays
            // one unit when the parts are joined with &&.
            if (chance(10))
                guard.back() = "(" + dataCondition(s, 0) + " || " + guard.back() + ")";
        }
        for (const std::string& g : guard)
            e.guard += (e.guard.empty() ? "" : " && ") + g;
        // Drawn after the synchronisation, since a broadcast receiver of the scalar template is
        // limited in what it may write.
        e.assign = update(s, broadcastReceiver);
        p.edges.push_back(e);
    }
    if (keeper) {
        // Each location of the keeper can reset the clocks it bounds.
        for (int l = 0; l < locations; ++l) {
            EdgeText e;
            e.from = l;
            e.to = pick(locations);
            // The guard names one clock of the map, with a constant from 1 to its bound: for a
            // bound of 3, at least 1, 2 or 3. The edge resets all clocks in bounds, and without a
            // synchronisation it needs no partner.
            const auto& [clock, bound] = *std::next(bounds.begin(), pick(int(bounds.size())));
            e.guard = clock + " >= " + std::to_string(1 + pick(bound));
            for (const auto& [c, b] : bounds)
                e.assign += (e.assign.empty() ? "" : ", ") + c + " = 0";
            p.edges.push_back(e);
        }
    }
    return p;
}

void Generator::addPartners(std::vector<ProcessText>& processes)
{
    // A binary channel that some edge uses needs a partner in another process.
    for (size_t p = 0; p < processes.size(); ++p) {
        // The size is read again on each round because edges may be added to processes that are
        // still to come. An added edge has its counterpart in the edge it was made for.
        for (size_t k = 0; k < processes[p].edges.size(); ++k) {
            const std::string sync = processes[p].edges[k].sync;
            // The go channels are handled by the block at the end, which looks for a sender.
            if (sync.empty() || sync.rfind("go[", 0) == 0)
                continue;
            // Cuts the text at the index or the direction mark: ca[i % 2]! gives ca. The search
            // then succeeds because these synchronisations were all made from entries of channels.
            const std::string base = sync.substr(0, sync.find_first_of("[!?"));
            const Channel& c = *std::find_if(channels.begin(), channels.end(),
                                             [&](const Channel& ch) { return ch.name == base; });
            const bool send = sync.back() == '!';
            // A broadcast sender can go ahead without receivers, whereas a receiver still needs a
            // sender.
            if (c.broadcast && send)
                continue;
            // A partner is an edge of another process on the same channel name with the opposite
            // direction; the index of a channel array is not compared.
            bool partnered = false;
            for (size_t q = 0; q < processes.size(); ++q)
                for (const EdgeText& e : processes[q].edges)
                    partnered = partnered || (q != p && !e.sync.empty() &&
                                              e.sync.substr(0, e.sync.find_first_of("[!?")) == base &&
                                              (e.sync.back() == '!') != send);
            if (partnered)
                continue;
            // The offset from p is 1 to n - 1, so it does not lead back to p: with three processes
            // and p = 2 it gives 0 or 1. There must be at least two processes, which build()
            // provides.
            ProcessText& other = processes[(p + 1 + size_t(pick(int(processes.size()) - 1))) % processes.size()];
            EdgeText e;
            // A self-loop without guard or update: taking it changes neither the location nor the
            // data of the partner.
            e.from = pick(int(other.invariants.size()));
            e.to = e.from;
            // The select offers both indices, so the partner can match whichever one the other
            // edge evaluates to.
            if (c.array) {
                e.select = "s : int[0,1]";
                e.sync = base + "[s]" + (send ? "?" : "!");
            } else {
                e.sync = base + (send ? "?" : "!");
            }
            other.edges.push_back(e);
        }
    }
    if (goArray) {
        bool sender = false;
        for (const ProcessText& p : processes)
            for (const EdgeText& e : p.edges)
                sender = sender || e.sync == "go[s]!";
        // Adds one sending edge when no process has one. Setting sender after the first addition
        // stops further ones.
        for (ProcessText& p : processes)
            if (!sender && !p.scalar) {
                EdgeText e;
                e.from = pick(int(p.invariants.size()));
                e.to = pick(int(p.invariants.size()));
                e.select = "s : id_t";
                e.sync = "go[s]!";
                p.edges.push_back(e);
                sender = true;
            }
    }
}

// ---- queries ----

std::string Generator::location(const std::vector<ProcessText>& processes)
{
    const ProcessText& p = any(processes);
    const std::string l = "l" + std::to_string(pick(int(p.invariants.size())));
    // The scalar template has one instance per value of id_t, so its location is asked about under
    // a quantifier over them.
    if (p.scalar)
        return std::string(chance(50) ? "(exists" : "(forall") + " (q : id_t) N(q)." + l + ")";
    // The instances are what the system line names, so the query says Q1.l0 and not T.l0.
    if (!p.instances.empty())
        return any(p.instances) + "." + l;
    return p.name + "." + l;
}

std::string Generator::queryCondition(const std::vector<ProcessText>& processes, bool& differences)
{
    // Only global names are offered, so local variables, the clock w and template parameters do
    // not appear. differences is raised when two clocks are compared and is not lowered, so a
    // query built from several conditions keeps it.
    Scope s = globalScope();
    const std::vector<ClockVar> boundedClocks = bounded(s.clocks);
    switch (pick(7)) {
    case 0:
    case 1:
        return location(processes);
    case 2:
        return location(processes) + " && " + dataCondition(s, 0);
    case 3:
        if (!s.clocks.empty()) {
            const char* const relations[] = {" < ", " <= ", " == ", " >= ", " > ", " != "};
            return location(processes) + " && " + any(s.clocks).name + relations[pick(6)] + number(0, 5);
        }
        return dataCondition(s, 1);
    case 4:
        // Both clocks must be bounded by the keeper; with fewer than two of them a data condition
        // is returned instead.
        if (boundedClocks.size() >= 2) {
            differences = true;
            const char* const relations[] = {" < ", " <= ", " >= ", " > "};
            return boundedClocks[0].name + " - " + boundedClocks[1].name + relations[pick(4)] + number(-3, 3);
        }
        return dataCondition(s, 1);
    case 5:
        if (scalars)
            return std::string(chance(50) ? "(exists" : "(forall") + " (q : id_t) st[q] == " + number(0, 2) + ")";
        return location(processes) + " && " + location(processes);
    default:
        return dataCondition(s, 1);
    }
}

std::string Generator::query(const std::vector<ProcessText>& processes, bool& differences)
{
    Scope s = globalScope();
    // Cases 0 to 3 and 9 to 11 ask for reachability, seven draws in twelve.
    switch (pick(12)) {
    case 0:
    case 1:
    case 2:
    case 3:
        return "E<> " + queryCondition(processes, differences);
    case 4:
    case 5:
        return "A[] " + queryCondition(processes, differences);
    case 6:
        return "A[] " + location(processes) + " imply " + queryCondition(processes, differences);
    case 7:
        // Half of these ask for a deadlock, a quarter for its absence and a quarter for a deadlock
        // at a given location.
        return chance(50) ? "E<> deadlock" : chance(50) ? "A[] not deadlock" : "E<> deadlock && " + location(processes);
    case 8: {
        std::vector<std::string> items;
        if (!s.clocks.empty())
            items.push_back(any(s.clocks).name);
        items.push_back(any(s.ints).name);
        if (chance(50))
            items.push_back(nonNegative(s, 1));
        // The items share one supremum query, separated by commas: a clock, an integer variable
        // and in half the cases an expression.
        std::string text = "sup: ";
        for (size_t k = 0; k < items.size(); ++k)
            text += (k ? ", " : "") + items[k];
        return text;
    }
    default:
        return "E<> " + queryCondition(processes, differences);
    }
}

std::string Generator::livenessQuery(const std::vector<ProcessText>& processes, bool& differences)
{
    // Conditions alone, negated, or with a second one, so that runs kept in
    // them, or avoiding them, may be cut short or not.
    auto condition = [&] {
        const std::string c = queryCondition(processes, differences);
        // c may be a bare conjunction such as P0.l1 && f, so it is put in parentheses before a
        // negation or a second condition joins it.
        switch (pick(5)) {
        case 0:
            return "!(" + c + ")";
        case 1:
            return "(" + c + ") || " + queryCondition(processes, differences);
        case 2:
            return "(" + c + ") && " + queryCondition(processes, differences);
        default:
            return c;
        }
    };
    switch (pick(3)) {
    case 0:
        return "E[] " + condition();
    case 1:
        return "A<> " + condition();
    default: {
        // The premise has a statement of its own, so its draws come before those of the
        // conclusion.
        const std::string premise = chance(50) ? location(processes) : condition();
        return premise + " --> " + condition();
    }
    }
}

RandomModel Generator::build()
{
    std::ostringstream out;
    // Must run before all else: the keeper, the process count and the scopes depend on its
    // choices.
    declare(out);

    std::vector<ProcessText> processes;
    const bool keeper = !bounds.empty();
    // With a scalar set, one or two ordinary processes are joined by the template N, which stands
    // for one process per scalar value. Otherwise there are two or three, so addPartners() has
    // another process to turn to in either case.
    const int count = scalars ? 1 + pick(2) : 2 + (chance(30) ? 1 : 0);
    // Both instances bind v by reference, one to i and the other to j, so these two variables must
    // have the same range.
    const bool shared = !scalars && count >= 2 && chance(25) && ints.size() >= 2 && ints[0].upper == ints[1].upper;
    for (int k = 0; k < count; ++k) {
        Scope scope = globalScope();
        const std::string name = "P" + std::to_string(k);
        const bool local = chance(30);
        if (local) {
            // lv goes into both lists because readable is a separate copy of ints.
            scope.ints.push_back({"lv", 1});
            scope.readable.push_back({"lv", 1});
        }
        // The template takes the place of the last process. There are at least two, so process 0,
        // the keeper, is not the one replaced.
        if (shared && k == count - 1) {
            // One template with a reference and a value parameter, instantiated twice.
            const std::string range = "int[0," + std::to_string(ints[0].upper) + "]";
            scope.ints.push_back({"v", ints[0].upper});
            scope.readable.push_back({"v", ints[0].upper});
            // d is 1 or 2, as passed by the two instances. Being constant, it is added to the
            // readable names alone.
            scope.readable.push_back({"d", 2});
            ProcessText p = makeProcess("T", scope, false, 2 + pick(2));
            p.header = "process T(" + range + " &v, const int d)";
            p.instances = {"Q1", "Q2"};
            if (local)
                p.locals = "int[0,1] lv;";
            processes.push_back(p);
            continue;
        }
        // Process 0 alone is the keeper. It is in one of its locations at any time, and each of
        // them limits the clocks in bounds, so they stay bounded for the whole network.
        ProcessText p = makeProcess(name, scope, keeper && k == 0, 2 + pick(3));
        p.header = "process " + name + "()";
        if (local)
            p.locals = "int[0,1] lv;";
        processes.push_back(p);
    }
    if (scalars) {
        Scope scope = globalScope();
        scope.scalarProcess = true;
        // Not marked as bounded, since the keeper's invariants cover global clocks alone.
        if (localClock)
            scope.clocks.push_back({"w", false});
        ProcessText p = makeProcess("N", scope, false, 2 + pick(2));
        p.header = "process N(const id_t me)";
        if (localClock)
            p.locals = "clock w;";
        processes.push_back(p);
    }
    // Needs the complete list, the scalar template included, and must run before the edges are
    // written out.
    addPartners(processes);

    // Channel priorities, or process priorities on the system line.
    std::string priorities;
    bool processPriorities = false;
    if (chance(25)) {
        model.priorities = true;
        std::vector<std::string> names;
        for (const Channel& c : channels)
            names.push_back(c.name);
        if (goArray)
            names.push_back("go");
        // A ranking of channels needs two names. Without them, or in two draws out of five, the
        // priorities go to the system line instead.
        if (names.size() >= 2 && chance(60)) {
            std::shuffle(names.begin(), names.end(), random);
            priorities = "chan priority " + names[0] + (chance(50) ? " < " : ", ") + names[1];
            if (chance(40))
                priorities = chance(50) ? "chan priority default < " + names[0] + " < " + names[1]
                                        : "chan priority " + names[0] + " < default";
            priorities += ";\n";
        } else {
            processPriorities = true;
        }
    }

    for (const ProcessText& p : processes) {
        out << p.header << " {\n";
        if (!p.locals.empty())
            out << "  " << p.locals << "\n";
        out << "  state ";
        for (size_t l = 0; l < p.invariants.size(); ++l)
            out << (l ? ", " : "") << "l" << l << (p.invariants[l].empty() ? "" : " { " + p.invariants[l] + " }");
        out << ";\n";
        // Collected first, since each kind is written as one list after the state line and left
        // out when empty.
        std::string committed, urgent;
        for (size_t l = 0; l < p.invariants.size(); ++l) {
            if (p.committed[l])
                committed += (committed.empty() ? "" : ", ") + ("l" + std::to_string(l));
            if (p.urgent[l])
                urgent += (urgent.empty() ? "" : ", ") + ("l" + std::to_string(l));
        }
        if (!committed.empty())
            out << "  commit " << committed << ";\n";
        if (!urgent.empty())
            out << "  urgent " << urgent << ";\n";
        out << "  init l0;\n";
        for (size_t k = 0; k < p.edges.size(); ++k) {
            const EdgeText& e = p.edges[k];
            // The edges form one trans list: the first opens it, commas separate the rest, and the
            // semicolon after the loop closes it.
            out << (k == 0 ? "  trans " : ",\n    ") << "l" << e.from << " -> l" << e.to << " {";
            if (!e.select.empty())
                out << " select " << e.select << ";";
            if (!e.guard.empty())
                out << " guard " << e.guard << ";";
            if (!e.sync.empty())
                out << " sync " << e.sync << ";";
            if (!e.assign.empty())
                out << " assign " << e.assign << ";";
            out << " }";
        }
        if (!p.edges.empty())
            out << ";";
        out << "\n}\n";
    }
    // A progress measure of the variable written most often (mostly), and
    // often a second component that falls as it rises; then a wheel process
    // may turn the variable up and down, so the measure moves both ways.
    std::string progress;
    bool wheel = false;
    if (chance(30)) {
        model.progress = true;
        Scope s = globalScope();
        // Starts from a random variable and moves to one that was written more often, each time
        // with a chance of 80 percent, so the most written one is likely but not certain. The
        // pointer refers into s.ints and is used within this block.
        const IntVar* first = &any(s.ints);
        for (const IntVar& v : s.ints)
            if (chance(80) && assignments[v.name] > assignments[first->name])
                first = &v;
        progress = "progress { " + first->name + ";";
        if (options.multiComponentProgress && chance(70)) {
            const bool opposite = chance(50);
            // The opposite component is the upper value minus the variable. With an upper value of
            // 3, a step from 1 to 2 moves the pair from (1, 2) to (2, 1).
            const std::string second =
                opposite ? std::to_string(first->upper) + " - " + first->name : nonNegative(s, 1);
            progress += " " + (chance(30) ? dataCondition(s, 0) + " : " : "") + second + ";";
            wheel = opposite && chance(60);
        }
        progress += " }\n";
        // The first loop counts v up and wraps from its upper value to 0; the optional second one
        // counts down while v is above 0, so both keep it in range. W is written straight to the
        // text and is not in processes, so no query names its location.
        if (wheel) {
            const std::string v = first->name, top = std::to_string(first->upper);
            const std::string guard = chance(50) ? " guard " + dataCondition(s, 0) + ";" : "";
            out << "process W() {\n  state l0;\n  init l0;\n  trans l0 -> l0 {" << guard << " assign " << v
                << " = " << v << " < " << top << " ? " << v << " + 1 : 0; }";
            if (chance(50))
                out << ",\n    l0 -> l0 { guard " << v << " > 0; assign " << v << "--; }";
            out << ";\n}\n";
        }
    }
    // From here the text holds the channel priorities, the template instances, the system line
    // and, last, the progress measure.
    out << priorities;
    std::vector<std::string> line;
    bool ranked = false;
    for (const ProcessText& p : processes) {
        if (p.instances.empty()) {
            line.push_back(p.name);
            continue;
        }
        // The arguments bind v to the first and second integer variable and d to 1 and 2, which
        // agrees with the ranges given to the scope of T.
        out << "Q1 = T(" << ints[0].name << ", 1);\nQ2 = T(" << ints[1].name << ", 2);\n";
        line.push_back("Q1");
        line.push_back("Q2");
    }
    if (wheel)
        line.push_back("W");
    out << "system ";
    for (size_t k = 0; k < line.size(); ++k) {
        // A < in place of a comma ranks this process above those before it: P0, P1 < P2 puts P2
        // above the other two.
        const bool higher = k > 0 && processPriorities && chance(60);
        out << (k == 0 ? "" : higher ? " < " : ", ") << line[k];
        ranked = ranked || higher;
    }
    out << ";\n";
    // The flag was raised when priorities were planned; with process priorities it holds only if
    // at least one < was written.
    if (processPriorities)
        model.priorities = ranked;
    out << progress;
    model.text = out.str();

    // Eight to twelve general queries come first, then three to five liveness queries. Each
    // carries its own differences flag, apart from the one for the model's guards.
    const int queries = 8 + pick(5);
    for (int k = 0; k < queries; ++k) {
        RandomQuery q;
        q.text = query(processes, q.differences);
        model.queries.push_back(q);
    }
    const int liveness = 3 + pick(3);
    for (int k = 0; k < liveness; ++k) {
        RandomQuery q;
        q.text = livenessQuery(processes, q.differences);
        model.queries.push_back(q);
    }
    return model;
}

} // namespace

// Each call uses a Generator of its own, so calls share no random state and the engine starts from
// the given seed.
RandomModel randomModel(uint32_t seed, const RandomOptions& options)
{
    return Generator(seed, options).build();
}

} // namespace reference
