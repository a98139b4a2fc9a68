// The interface through which a pass looks at a whole model, and the fixed
// order in which TimedAutomataSystem::accept walks it.
#pragma once

#include "lang/system.h"

namespace ORVA {

/// One operation per kind of declaration; every default does nothing.
/// accept() calls, in order: visitSystemBefore; the global frame's symbols;
/// per template (unless visitTemplateBefore returns false) its frame's symbols,
/// its edges and visitTemplateAfter; visitInstance / visitProcess for the
/// instance and process symbols of the global frame; the global progress
/// measures and Gantt charts; visitSystemAfter.
class SystemVisitor {
public:
    virtual ~SystemVisitor() = default;
    virtual void visitSystemBefore(TimedAutomataSystem*) {}
    virtual void visitSystemAfter(TimedAutomataSystem*) {}
    virtual void visitVariable(variable_t&) {}
    /// Returns false to skip the template.
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitState(state_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitProgressMeasure(progress_t&) {}
    virtual void visitGanttChart(gantt_t&) {}
};

} // namespace ORVA
