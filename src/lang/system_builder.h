// The builder that fills a TimedAutomataSystem from a reader: templates with
// locations, branch points and edges, instantiations, the system line,
// progress measures, Gantt charts, updates and priorities.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lang/statement_builder.h"

namespace ORVA {

/// Builds a whole model into the system it is given (not owned, outlives it).
class SystemBuilder : public StatementBuilder {
public:
    explicit SystemBuilder(TimedAutomataSystem* system);
    ~SystemBuilder() override;

    /// Into the current function (innermost scope), else the current declarations.
    variable_t* addVariable(type_t type, const std::string& name, expression_t initialiser) override;
    /// Into the current declarations; the new function becomes current.
    bool addFunction(type_t type, const std::string& name) override;

    // ParserBuilder operations with the stack effects of parser_builder.h.
    void declProgress(bool hasGuard) override;
    void ganttDeclStart(const char* name) override;
    void ganttDeclSelect(const char* name) override;
    void ganttDeclEnd() override;
    void ganttStart() override;
    void ganttEntrySelect(const char* name) override;
    void ganttEntryEnd() override;

    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    /// On an unknown end no edge is current until the next successful call.
    void procEdgeBegin(const char* from, const char* to, bool control, const char* actname) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* id) override;
    void procGuard() override;
    void procSync(int direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;

    void instantiationBegin(const char* id, uint32_t parameters, const char* templ) override;
    void instantiationEnd(const char* id, uint32_t parameters, const char* templ, uint32_t arguments) override;
    /// Throws TypeException for an undeclared name or one that is no template or instantiation.
    void process(const char* name) override;
    void done() override;

    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;

    void parseBegin() override;
    /// Also closes a template, edge or chart the parse opened.
    void parseAbort() override;

protected:
    /// The declarations receiving declarations: the open template's, else the globals.
    declarations_t& currentDeclarations();
    /// The open template; a builder fault when none is open.
    template_t& currentTemplate();
    /// Declares a select variable (type on the type stack) in frame.
    void declareSelect(const char* name, frame_t frame);

    int32_t currentPriority = 0;
    edge_t* currentEdge = nullptr;           // not owned; null when no edge is current
    std::unique_ptr<gantt_t> currentGantt;   // the chart being read

private:
    size_t templateScopeDepth = 1;
    size_t edgeScopeDepth = 1;
    size_t ganttScopeDepth = 1;
    size_t ganttEntryScopeDepth = 1;
    size_t instantiationScopeDepth = 1;

    template_t* parseTemplate = nullptr;
    edge_t* parseEdge = nullptr;
    bool parseGantt = false;
};

} // namespace ORVA
