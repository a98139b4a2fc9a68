/*
 * Walks a whole model and hands its parts to a SystemVisitor. accept() fixes the order and
 * visitFrameSymbols() sorts the symbols of one frame by type, first for the globals and then for
 * the templates the visitor agrees to enter.
 */
#include "lang/system_visitor.h"

namespace ORVA {

using namespace Constants;

void TimedAutomataSystem::visitFrameSymbols(SystemVisitor& visitor, frame_t frame)
{
    // The size is read again at each step: a visitor may add symbols.
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[i];
        type_t type = symbol.getType();
        // getKind() tests the outermost node, so a type definition is caught before the type it
        // names could pass for a variable.
        if (type.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        // Arrays are classified by their element: an array of clocks is visited once, as one
        // variable.
        type_t base = type.stripArray();
        if (base.is(INT) || base.is(BOOL) || base.is(CLOCK) || base.is(CHANNEL) || base.is(SCALAR)
            || base.getKind() == RECORD) {
            if (variable_t* var = variableOf(symbol))
                visitor.visitVariable(*var);
            continue;
        }
        if (base.is(LOCATION)) {
            if (state_t* state = stateOf(symbol))
                visitor.visitState(*state);
        } else if (base.is(FUNCTION)) {
            if (function_t* fun = functionOf(symbol))
                visitor.visitFunction(*fun);
        }
    }
}

void TimedAutomataSystem::accept(SystemVisitor& visitor)
{
    visitor.visitSystemBefore(this);
    visitFrameSymbols(visitor, globals.frame);

    for (template_t& templ : templates) {
        if (visitor.visitTemplateBefore(templ)) {
            visitFrameSymbols(visitor, templ.frame);
            for (edge_t& edge : templ.edges)
                visitor.visitEdge(edge);
            visitor.visitTemplateAfter(templ);
        }
    }

    // Instances and processes match no case in visitFrameSymbols, so the global frame is walked a
    // second time. Coming after the templates, this lets a visitor rely on having been offered all
    // of them first.
    for (uint32_t i = 0; i < globals.frame.getSize(); ++i) {
        symbol_t symbol = globals.frame[i];
        kind_t kind = symbol.getType().stripArray().getKind();
        instance_t* instance = instanceOf(symbol);
        if (!instance)
            continue;
        if (kind == PROCESS || kind == PROCESSSET)
            visitor.visitProcess(*instance);
        else if (kind == INSTANCE)
            visitor.visitInstance(*instance);
    }

    for (progress_t& progress : globals.progress)
        visitor.visitProgressMeasure(progress);
    for (gantt_t& gantt : globals.ganttCharts)
        visitor.visitGanttChart(gantt);
    visitor.visitSystemAfter(this);
}

} // namespace ORVA
