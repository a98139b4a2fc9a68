// A builder for the reader tests: logs every call with its arguments and the
// span in effect, and keeps the depths of the fragment, type and field stacks
// so that a call that would read past a stack is caught.
#pragma once

#include <cstdarg>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lang/abstract_builder.h"
#include "lang/type_exception.h"

namespace veltar_test {

// Stands in for a real builder by counting instead of building. Nearly every operation goes
// through op, which logs the call, checks that the stacks are deep enough and then applies the
// change in depth. In the calls to op, the numbers after the argument list are the fragments
// needed, the types needed, the change in types and the change in fragments, which defaults to 0.
// A shortage is noted in underflows and does not stop the parse, so a test has to look there to
// notice it.
class RecordingBuilder : public ORVA::AbstractBuilder {
public:
    struct Call {
        std::string text;
        ORVA::position_t span;
    };
    struct Report {
        std::string message;
        ORVA::position_t span;
    };
    struct Line {
        uint32_t position;
        int offset;
        int line;
        std::string path;
    };

    std::vector<Call> log;
    // Reports are kept apart from log, so expectations on calls are not disturbed by them.
    std::vector<Report> errors, warnings;
    std::vector<Line> lines;
    std::set<std::string> typeNames;   // names isType answers true for
    // Compared with the bare operation name, without arguments, and every matching call throws,
    // not just the first.
    std::string failing;               // operation that throws TypeException
    std::string failure = "$Failed";   // the message it throws
    std::vector<std::string> underflows; // calls that found too little on a stack

    // Errors are then logged too, as error(message), which shows their order among the calls;
    // warnings never are.
    bool logLines = false;             // also log addPosition as at(path)

    // Depths only, since no entries are stored. They can go negative after an underflow.
    int fragments = 0, types = 0, fields = 0, openScopes = 0;
    int aborted = 0;

    /// The logged calls without their spans.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (const auto& c : log) out.push_back(c.text);
        return out;
    }
    /// The logged calls as "call@start-end".
    std::vector<std::string> spannedCalls() const
    {
        // Writes absolute positions, which depend on the texts parsed before; subtract the
        // position of the first line to compare one text by itself.
        std::vector<std::string> out;
        for (const auto& c : log) {
            out.push_back(c.text + "@" + std::to_string(c.span.start) + "-" +
                          std::to_string(c.span.end));
        }
        return out;
    }
    std::vector<std::string> errorMessages() const
    {
        std::vector<std::string> out;
        for (const auto& e : errors) out.push_back(e.message);
        return out;
    }

    void addPosition(uint32_t position, int offset, int line, const std::string& path) override
    {
        lines.push_back({position, offset, line, path});
        // The parameter hides the inherited span of the same name, so this-> is needed to log the
        // span and not the line's start.
        if (logLines) log.push_back({"at(" + path + ")", this->position});
    }
    void handleError(const std::string& message) override
    {
        errors.push_back({message, position});
        if (logLines) log.push_back({"error(" + message + ")", position});
    }
    void handleWarning(const std::string& message) override
    {
        warnings.push_back({message, position});
    }
    bool isType(const char* name) override { return typeNames.count(name) != 0; }

    // Needs one type and adds one. With the same reading, typeBoundedInt below needs two fragments
    // for its bounds, removes both and adds a type.
    void typeDuplicate() override { op("typeDuplicate", {}, 0, 1, 1); }
    void typePop() override { op("typePop", {}, 0, 1, -1); }
    void typeBool(int p) override { op("typeBool", {p}, 0, 0, 1); }
    void typeInt(int p) override { op("typeInt", {p}, 0, 0, 1); }
    void typeBoundedInt(int p) override { op("typeBoundedInt", {p}, 2, 0, 1, -2); }
    void typeChannel(int p) override { op("typeChannel", {p}, 0, 0, 1); }
    void typeClock() override { op("typeClock", {}, 0, 0, 1); }
    void typeVoid() override { op("typeVoid", {}, 0, 0, 1); }
    // The size is a fragment and is consumed, while the types stay: the element type lies under n
    // others. For n = 2 the call needs one fragment and three types.
    void typeArrayOfSize(uint32_t n) override { op("typeArrayOfSize", {int(n)}, 1, int(n) + 1, 0, -1); }
    void typeArrayOfType(uint32_t n) override
    {
        // Zero is flagged separately because the general check would miss it: it would ask for one
        // type, find the element type and remove that. For n = 1 two types are needed and one is
        // left.
        if (n == 0) underflows.push_back("typeArrayOfType(0)");
        op("typeArrayOfType", {int(n)}, 0, int(n) + 1, -1);
    }
    void typeScalar(int p) override { op("typeScalar", {p}, 1, 0, 1, -1); }
    void typeName(int p, const char* name) override { op("typeName", {p}, 0, 0, 1, 0, name); }
    void typeStruct(int p, uint32_t n) override
    {
        // op knows nothing about fields, so their check and removal happen here. The underflow
        // entry carries the bare name, unlike those made by op.
        if (fields < int(n)) underflows.push_back("typeStruct");
        fields -= int(n);
        op("typeStruct", {p, int(n)}, 0, 0, 1);
    }
    void structField(const char* name) override
    {
        // Moves an entry from one stack to another: op takes the type away while the field count
        // goes up.
        ++fields;
        op("structField", {}, 0, 1, -1, 0, name);
    }

    void declTypeDef(const char* name) override { op("declTypeDef", {}, 0, 1, -1, 0, name); }
    void declVar(const char* name, bool init) override
    {
        // The flag doubles as a count: with an initialiser one fragment is needed and removed,
        // without one none is. The type goes in both cases.
        op("declVar", {init}, init, 1, -1, -int(init), name, true);
    }
    void declInitialieserList(uint32_t n) override
    {
        // Folds n fragments into one, so the change is 1 - n: three entries shrink the stack by
        // two, and an empty list adds one.
        op("declInitialieserList", {int(n)}, int(n), 0, 0, 1 - int(n));
    }
    void declFieldInit(const char* name) override { op("declFieldInit", {}, 1, 0, 0, 0, name); }
    void declExprList(uint32_t n) override { op("declExprList", {int(n)}, int(n), 0, 0, 1 - int(n)); }
    // Takes one fragment, or two when g is true.
    void declProgress(bool g) override { op("declProgress", {g}, 1 + g, 0, 0, -1 - int(g)); }
    void ganttDeclStart(const char* name) override { op("ganttDeclStart", {}, 0, 0, 0, 0, name); }
    void ganttDeclSelect(const char* name) override { op("ganttDeclSelect", {}, 0, 1, -1, 0, name); }
    void ganttDeclEnd() override { op("ganttDeclEnd", {}, 0, 0, 0); }
    void ganttStart() override { op("ganttStart", {}, 0, 0, 0); }
    void ganttEntrySelect(const char* name) override { op("ganttEntrySelect", {}, 0, 1, -1, 0, name); }
    void ganttEntryEnd() override { op("ganttEntryEnd", {}, 2, 0, 0, -2); }
    void declParameter(const char* name, bool ref) override
    {
        op("declParameter", {ref}, 0, 1, -1, 0, name, true);
    }
    void declFuncBegin(const char* name) override
    {
        // Counted before op, which may throw, so that the scope depth follows the calls made even
        // when one of them fails.
        ++openScopes;
        op("declFuncBegin", {}, 0, 1, -1, 0, name);
    }
    void declFuncEnd() override
    {
        --openScopes;
        op("declFuncEnd", {}, 0, 0, 0);
    }

    void procBegin(const char* name) override { op("procBegin", {}, 0, 0, 0, 0, name); }
    void procEnd() override { op("procEnd", {}, 0, 0, 0); }
    void procState(const char* name, bool inv) override
    {
        op("procState", {inv}, inv, 0, 0, -int(inv), name, true);
    }
    void procStateCommit(const char* name) override { op("procStateCommit", {}, 0, 0, 0, 0, name); }
    void procStateUrgent(const char* name) override { op("procStateUrgent", {}, 0, 0, 0, 0, name); }
    void procStateInit(const char* name) override { op("procStateInit", {}, 0, 0, 0, 0, name); }
    void procEdgeBegin(const char* from, const char* to, bool control, const char* act) override
    {
        // Written by hand because op accepts a single text. The action is quoted, which keeps an
        // empty one visible in the log. Since op is bypassed, mayFail has to be called explicitly.
        log.push_back({"procEdgeBegin(" + std::string(from) + "," + to + "," +
                           std::to_string(control) + ",\"" + act + "\")",
                       position});
        mayFail("procEdgeBegin");
    }
    void procEdgeEnd(const char* from, const char* to) override
    {
        log.push_back({"procEdgeEnd(" + std::string(from) + "," + to + ")", position});
        mayFail("procEdgeEnd");
    }
    void procSelect(const char* id) override { op("procSelect", {}, 0, 1, -1, 0, id); }
    void procGuard() override { op("procGuard", {}, 1, 0, 0, -1); }
    void procSync(int d) override { op("procSync", {d}, 1, 0, 0, -1); }
    void procUpdate() override { op("procUpdate", {}, 1, 0, 0, -1); }
    void procProb() override { op("procProb", {}, 1, 0, 0, -1); }
    void procBranchpoint(const char* name) override { op("procBranchpoint", {}, 0, 0, 0, 0, name); }

    void blockBegin() override
    {
        ++openScopes;
        op("blockBegin", {}, 0, 0, 0);
    }
    void blockEnd() override
    {
        --openScopes;
        op("blockEnd", {}, 0, 0, 0);
    }
    void emptyStatement() override { op("emptyStatement", {}, 0, 0, 0); }
    // The three expressions of the loop header stay on the stack while the body is read, and
    // forEnd removes them.
    void forBegin() override { op("forBegin", {}, 3, 0, 0); }
    void forEnd() override { op("forEnd", {}, 3, 0, 0, -3); }
    void iterationBegin(const char* name) override
    {
        ++openScopes;
        op("iterationBegin", {}, 0, 1, -1, 0, name);
    }
    void iterationEnd(const char* name) override
    {
        --openScopes;
        op("iterationEnd", {}, 0, 0, 0, 0, name);
    }
    void whileBegin() override { op("whileBegin", {}, 0, 0, 0); }
    void whileEnd() override { op("whileEnd", {}, 1, 0, 0, -1); }
    void doWhileBegin() override { op("doWhileBegin", {}, 0, 0, 0); }
    void doWhileEnd() override { op("doWhileEnd", {}, 1, 0, 0, -1); }
    void ifBegin() override { op("ifBegin", {}, 0, 0, 0); }
    void ifElse() override { op("ifElse", {}, 0, 0, 0); }
    // Only the end takes the condition; ifBegin and ifElse neither check for it nor remove it.
    void ifEnd(bool e) override { op("ifEnd", {e}, 1, 0, 0, -1); }
    void exprStatement() override { op("exprStatement", {}, 1, 0, 0, -1); }
    void returnStatement(bool v) override { op("returnStatement", {v}, v, 0, 0, -int(v)); }
    void assertStatement() override { op("assertStatement", {}, 1, 0, 0, -1); }

    void exprFalse() override { op("exprFalse", {}, 0, 0, 0, 1); }
    void exprTrue() override { op("exprTrue", {}, 0, 0, 0, 1); }
    void exprId(const char* name) override { op("exprId", {}, 0, 0, 0, 1, name); }
    void exprNar(int v) override { op("exprNar", {v}, 0, 0, 0, 1); }
    void exprCallBegin() override { op("exprCallBegin", {}, 1, 0, 0); }
    // Needs the callee beneath its n arguments and leaves a single result: for two arguments three
    // fragments are needed, two are removed and one remains.
    void exprCallEnd(uint32_t n) override { op("exprCallEnd", {int(n)}, int(n) + 1, 0, 0, -int(n)); }
    void exprArray() override { op("exprArray", {}, 2, 0, 0, -1); }
    void exprPostIncrement() override { op("exprPostIncrement", {}, 1, 0, 0); }
    void exprPreIncrement() override { op("exprPreIncrement", {}, 1, 0, 0); }
    void exprPostDecrement() override { op("exprPostDecrement", {}, 1, 0, 0); }
    void exprPreDecrement() override { op("exprPreDecrement", {}, 1, 0, 0); }
    void exprAssignment(ORVA::Constants::kind_t k) override { op("exprAssignment", {k}, 2, 0, 0, -1); }
    void exprUnary(ORVA::Constants::kind_t k) override { op("exprUnary", {k}, 1, 0, 0); }
    void exprBinary(ORVA::Constants::kind_t k) override { op("exprBinary", {k}, 2, 0, 0, -1); }
    void exprTernary(ORVA::Constants::kind_t k, bool m) override
    {
        // When m is true one operand is absent, so two fragments are needed and one is removed;
        // otherwise three are needed and two removed. Either way one result stays.
        op("exprTernary", {k, m}, 3 - m, 0, 0, -2 + m);
    }
    void exprInlineIf() override { op("exprInlineIf", {}, 3, 0, 0, -2); }
    void exprComma() override { op("exprComma", {}, 2, 0, 0, -1); }
    void exprDot(const char* name) override { op("exprDot", {}, 1, 0, 0, 0, name); }
    void exprDeadlock() override { op("exprDeadlock", {}, 0, 0, 0, 1); }
    void exprForAllBegin(const char* n) override { quantifierBegin("exprForAllBegin", n); }
    void exprForAllEnd(const char* n) override { quantifierEnd("exprForAllEnd", n); }
    void exprExistsBegin(const char* n) override { quantifierBegin("exprExistsBegin", n); }
    void exprExistsEnd(const char* n) override { quantifierEnd("exprExistsEnd", n); }
    void exprSumBegin(const char* n) override { quantifierBegin("exprSumBegin", n); }
    void exprSumEnd(const char* n) override { quantifierEnd("exprSumEnd", n); }

    void instantiationBegin(const char* id, uint32_t params, const char* templ) override
    {
        log.push_back({"instantiationBegin(" + std::string(id) + "," + std::to_string(params) +
                           "," + templ + ")",
                       position});
        mayFail("instantiationBegin");
    }
    void instantiationEnd(const char* id, uint32_t params, const char* templ, uint32_t args) override
    {
        log.push_back({"instantiationEnd(" + std::string(id) + "," + std::to_string(params) + "," +
                           templ + "," + std::to_string(args) + ")",
                       position});
        // Only the arguments are consumed; the parameter count is logged but has no effect on the
        // depths.
        need(int(args), 0, "instantiationEnd");
        fragments -= int(args);
        mayFail("instantiationEnd");
    }
    void process(const char* name) override { op("process", {}, 0, 0, 0, 0, name); }
    void done() override { op("done", {}, 0, 0, 0); }
    void property() override { op("property", {}, 1, 0, 0, -1); }
    void beforeUpdate() override { op("beforeUpdate", {}, 1, 0, 0, -1); }
    void afterUpdate() override { op("afterUpdate", {}, 1, 0, 0, -1); }
    void beginChanPriority() override { op("beginChanPriority", {}, 1, 0, 0, -1); }
    // The separator is logged as its character code, so a comma shows as 44 in ASCII.
    void addChanPriority(char s) override { op("addChanPriority", {s}, 1, 0, 0, -1); }
    void defaultChanPriority() override { op("defaultChanPriority", {}, 0, 0, 0, 1); }
    void incProcPriority() override { op("incProcPriority", {}, 0, 0, 0); }
    void ssQueryBegin() override
    {
        ++openScopes;
        op("ssQueryBegin", {}, 0, 0, 0);
    }
    void ssQueryEnd() override
    {
        --openScopes;
        // Closes the scope opened by ssQueryBegin and takes one fragment, like property does.
        op("ssQueryEnd", {}, 1, 0, 0, -1);
    }

    void parseBegin() override
    {
        // There is one set of marks, so a second parseBegin overwrites the first; parses on one
        // builder may follow each other but not nest.
        marks[0] = fragments;
        marks[1] = types;
        marks[2] = fields;
        marks[3] = openScopes;
    }
    void parseAbort() override
    {
        ++aborted;
        // Only the depths go back. The log, the reports and the underflows stay, so a test can
        // still see what happened before the rollback.
        fragments = marks[0];
        types = marks[1];
        fields = marks[2];
        openScopes = marks[3];
    }

private:
    // The slots hold fragments, types, fields and open scopes, in the order that both parseBegin
    // and parseAbort rely on.
    int marks[4] = {0, 0, 0, 0};

    void need(int f, int t, const std::string& name)
    {
        // Adds one entry even if both stacks are too short, and leaves the depths alone.
        if (fragments < f || types < t) underflows.push_back(name);
    }

    void mayFail(const std::string& name)
    {
        // Every operation calls this last, after its logging and depth changes, so a failing call
        // counts as carried out.
        if (name == failing) {
            throw ORVA::TypeException(failure);
        }
    }

    // Logs name(args[,"text"]) (the text first when textFirst), checks that
    // F and T hold at least f and t entries, then applies the depth changes.
    void op(const std::string& name, std::vector<int> args, int f, int t, int dt, int df = 0,
            const char* text = nullptr, bool textFirst = false)
    {
        std::ostringstream out;
        out << name << "(";
        bool first = true;
        // Puts a comma before every item but the first; capturing by reference lets the flag
        // survive between calls.
        auto sep = [&] {
            if (!first) out << ",";
            first = false;
        };
        // The position of the text follows the order of the operation's own parameters: declVar
        // gives declVar(x,1), while typeName gives typeName(0,T).
        if (text != nullptr && textFirst) {
            sep();
            out << text;
        }
        for (int a : args) {
            sep();
            out << a;
        }
        if (text != nullptr && !textFirst) {
            sep();
            out << text;
        }
        out << ")";
        // Logged ahead of the check and the possible throw, so a call that fails still appears
        // with its span.
        log.push_back({out.str(), position});
        // Must come before the changes below, because the requirement refers to the depths as the
        // call found them.
        need(f, t, out.str());
        fragments += df;
        types += dt;
        mayFail(name);
    }

    void quantifierBegin(const char* name, const char* var)
    {
        // Opens a scope for the bound variable, whose type op then removes from the stack.
        ++openScopes;
        op(name, {}, 0, 1, -1, 0, var);
    }
    void quantifierEnd(const char* name, const char* var)
    {
        --openScopes;
        // The body is needed but not removed: the quantified expression takes its place, so the
        // depth is unchanged.
        op(name, {}, 1, 0, 0, 0, var);
    }
};

} // namespace veltar_test
