// Channel priority declarations as the System's priority relation, and gantt
// chart declarations as named lists of compiled (predicate, mapping) pairs.
#include "compiler/combinations.h"
#include "compiler/compiler.h"
#include "model/channel.h"
#include "model/errors.h"
#include "model/system.h"

using namespace ORVA;
using namespace ORVA::Constants;

namespace {

// Fills two parts of the shared System: the channel priority relation and the gantt definitions.
// compilePriorities enters pairs group by group, settles the default priority, and checks the
// finished relation last. compileGanttCharts works in two stages, with Chart as the record between
// them: it holds a final name and entries whose chart parameters are already replaced by values
// but which are not yet compiled. The second stage unrolls the entries' own parameters and
// compiles predicates through compileGuard and mappings through compileExpression.
struct Chart {
    std::string name;
    std::vector<ganttmap_t> entries;
};

} // namespace

void Compiler::compilePriorities()
{
    const uint32_t channels = ChannelInfo::count();
    // The relation is set up for the current channel count before pairs are entered, so the
    // channels must be registered by then.
    system->initPriorities(channels);
    // The extra slot is for the default priority, at index 0.
    std::vector<bool> mentioned(channels + 1, false);

    const std::list<chan_priority_t>& declarations = model->getChanPriorities();
    for (const chan_priority_t& declaration : declarations) {
        std::vector<int32_t> lower, current;
        collectPriorityChannels(declaration.head, current, mentioned);
        for (const auto& [separator, channel] : declaration.tail) {
            // A '<' closes the current group, which is entered above the group before it; other
            // separators just extend it. For a, b < c the first call gets {a, b} with an empty
            // lower group, and the call after the loop puts {c} above {a, b}.
            if (separator == '<') {
                system->setPriorityPairs(current, lower);
                lower = current;
                current.clear();
            }
            collectPriorityChannels(channel, current, mentioned);
        }
        system->setPriorityPairs(current, lower);
    }

    const bool forceTotal = compilerSwitches().forceFullPriorityOrder;
    if (forceTotal) {
        if (declarations.size() > 1)
            throw CompileError("$Priority_declaration_must_be_on_single_line", position_t());
        // Without a declaration there is no head group to put above the default.
        if (!mentioned[0] && !declarations.empty()) {
            // The head group is collected again because current was local to the loop above.
            // Setting mentioned[0] afterwards makes the expansion below run for the default that
            // was just placed.
            std::vector<int32_t> head;
            collectPriorityChannels(declarations.front().head, head, mentioned);
            system->setPriorityPairs(head, std::vector<int32_t>{0});
            mentioned[0] = true;
        }
    }
    // Has to follow all declarations, since mentioned must be complete to tell which channels were
    // named.
    if (mentioned[0])
        system->expandDefaultPriority(mentioned);

    std::string message;
    if (!system->checkPriorities(message))
        throw CompileError(message, position_t());
    // Tested after the consistency check, so a contradictory declaration is reported as a user
    // error and not as an internal one.
    if (forceTotal && !system->isPriorityTotal())
        throw Bug("Priority-order not total");
}

void Compiler::compileGanttCharts(const std::list<gantt_t>& charts)
{
    std::vector<Chart> expanded;
    for (const gantt_t& g : charts) {
        // A chart without parameters keeps its plain name and gives one instance.
        if (g.parameters.isNull() || g.parameters.getSize() == 0) {
            expanded.push_back(Chart{g.name, std::vector<ganttmap_t>(g.entries.begin(), g.entries.end())});
            continue;
        }
        std::vector<range_t> ranges;
        for (uint32_t i = 0; i < g.parameters.getSize(); ++i)
            ranges.push_back(evaluateRange(g.parameters[i].getType()));
        // Gives one chart per combination of parameter values, with the values in its name: G with
        // the values 0 and 2 becomes G(0,2).
        forEachCombination(ranges, [&](const std::vector<int32_t>& values) {
            Chart chart;
            chart.name = g.name + "(";
            for (size_t k = 0; k < values.size(); ++k) {
                if (k > 0)
                    chart.name += ',';
                chart.name += std::to_string(values[k]);
            }
            chart.name += ")";
            for (const ganttmap_t& entry : g.entries) {
                // Substitution works on a copy, so the declared entry still has its parameters for
                // the next combination.
                ganttmap_t copy = entry;
                for (size_t k = 0; k < values.size(); ++k) {
                    symbol_t parameter = g.parameters[static_cast<uint32_t>(k)];
                    copy.predicate = substitute(copy.predicate, parameter, values[k]);
                    copy.mapping = substitute(copy.mapping, parameter, values[k]);
                }
                chart.entries.push_back(copy);
            }
            expanded.push_back(std::move(chart));
        });
    }

    // Numbers run over the expanded charts, not the declarations: a chart with three instances
    // takes 0 to 2 and the next starts at 3.
    int32_t ordinal = 0;
    for (const Chart& chart : expanded) {
        System::GanttDef def;
        def.name = chart.name;
        def.ordinal = ordinal++;
        for (const ganttmap_t& entry : chart.entries) {
            auto add = [&](const expression_t& predicate, const expression_t& mapping) {
                base::Pointer<Expression> compiledMapping = compileExpression(mapping);
                base::Pointer<Expression> compiledPredicate = compileGuard(predicate, base::Pointer<Expression>());
                def.entries.emplace_back(compiledPredicate, compiledMapping);
            };
            if (entry.parameters.isNull() || entry.parameters.getSize() == 0) {
                add(entry.predicate, entry.mapping);
                continue;
            }
            std::vector<range_t> ranges;
            for (uint32_t i = 0; i < entry.parameters.getSize(); ++i)
                ranges.push_back(evaluateRange(entry.parameters[i].getType()));
            // An entry's own parameters multiply its pairs within the same chart: one parameter
            // over 0..3 adds four pairs to def, each with the value put into both predicate and
            // mapping.
            forEachCombination(ranges, [&](const std::vector<int32_t>& values) {
                expression_t predicate = entry.predicate;
                expression_t mapping = entry.mapping;
                for (size_t k = 0; k < values.size(); ++k) {
                    symbol_t parameter = entry.parameters[static_cast<uint32_t>(k)];
                    predicate = substitute(predicate, parameter, values[k]);
                    mapping = substitute(mapping, parameter, values[k]);
                }
                add(predicate, mapping);
            });
        }
        system->getGanttDefs().push_back(std::move(def));
    }
}
