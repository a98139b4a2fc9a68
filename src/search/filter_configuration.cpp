/*
 * Keeps a table from stage names to factories and makes stages from it on request. A new registry
 * is filled from the built-in list and then from a process-wide list of installed defaults, so a
 * later entry replaces an earlier one of the same name. After that each registry changes on its
 * own, and create hands it to the factory so that compound stages find their members in the same
 * table.
 */
#include "search/filter_configuration.h"

#include <utility>
#include <vector>

#include "search/distance.h"
#include "search/expansion_filter.h"
#include "search/extrapolation_filter.h"
#include "search/priority_filter.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"

namespace {

using Factory = FilterConfiguration::Factory;

/// The stages installed with setDefault, in installation order.
std::vector<std::pair<std::string, Factory>>& installedDefaults()
{
    // A local static is constructed on first use, so setDefault works even when called during the
    // initialization of other static objects.
    static std::vector<std::pair<std::string, Factory>> defaults;
    return defaults;
}

/// The engine's own stages, in registration order.
struct Registration {
    const char* name;
    Factory factory;
};

// Entries with a null factory reserve a name for which create answers null until a factory is set.
// Names sharing a factory are still separate entries and can be changed independently.
const Registration BUILT_IN[] = {
    {"extrapolation-filter", &ExtrapolationFilter::newInstance},
    {"difference-extrapolation-filter", &ExtrapolationFilter::newInstance},
    {"local-extrapolation-filter", &LocalExtrapolationFilter::newInstance},
    {"lu-local-extrapolation-filter", &LULocalExtrapolationFilter::newInstance},
    {"delay-filter", &DelayFilter::newInstance},
    {"successor-filter", &SuccessorFilter::newInstance},
    {"transition-filter", &TransitionFilter::newInstance},
    {"tracestore-filter", nullptr},
    {"copy-filter", &LazyCopyFilter::newInstance},
    {"priority-filter", &PriorityFilter::newInstance},
    {"query-filter", &QueryFilter::newInstance},
    {"expansion-filter", &ExpansionFilter::newInstance},
    {"canonize-filter", &CanonizeZoneFilter::newInstance},
    {"reachability-filter", nullptr},
    {"distance-filter", &DistanceFilter::newInstance},
};

}  // namespace

FilterConfiguration::FilterConfiguration()
{
    for (const Registration& r : BUILT_IN)
        set(r.name, r.factory);
    for (const auto& [name, factory] : installedDefaults())
        set(name, factory);
}

pipeline::Connectable* FilterConfiguration::create(std::string_view name) const
{
    Factory factory = get(name);
    return factory != nullptr ? factory(this) : nullptr;
}

void FilterConfiguration::remove(std::string_view name)
{
    auto it = factories.find(name);
    if (it != factories.end())
        factories.erase(it);
}

void FilterConfiguration::set(std::string_view name, Factory factory)
{
    auto it = factories.find(name);
    if (it != factories.end())
        it->second = factory;
    else
        factories.emplace(std::string(name), factory);
}

void FilterConfiguration::alias(std::string_view name, std::string_view target)
{
    if (!contains(name))
        set(name, nullptr);
    // A missing target leaves name without a factory, even if name had one before the call.
    if (!contains(target))
        set(target, nullptr);
    set(name, get(target));
}

FilterConfiguration::Factory FilterConfiguration::get(std::string_view name) const
{
    auto it = factories.find(name);
    return it != factories.end() ? it->second : nullptr;
}

void FilterConfiguration::setDefault(std::string_view name, Factory factory)
{
    // Replacing in place keeps one entry per name. Registries that already exist hold their own
    // copies and do not change.
    for (auto& entry : installedDefaults())
        if (entry.first == name) {
            entry.second = factory;
            return;
        }
    installedDefaults().emplace_back(std::string(name), factory);
}
