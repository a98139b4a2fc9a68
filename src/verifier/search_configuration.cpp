// The search configuration of the model checker: the registry contents for
// the options, the two store factories, the settings every pipeline receives,
// the cost functions, and the process-wide values kept beside the checker.
#include <cstdlib>

#include "model/errors.h"
#include "model/symbolic_state.h"
#include "model/variable.h"
#include "search/passed_list.h"
#include "search/passed_waiting_list.h"
#include "search/sorting_filter.h"
#include "search/sweepline.h"
#include "search/symmetry.h"
#include "search/symbolic_state_store.h"
#include "verifier/model_checker.h"

#include <memory>

#include "search/local_bounds.h"

using base::Extrapolation;
using base::Representation;
using base::SearchOrder;
using base::TraceKind;

namespace {

/// The values shared with the store factories, which the registry calls with
/// itself alone: kept beside the one model checker, process-wide. Built on
/// first use, so that it goes before the zone library's pools at exit.
struct Configuration {
    base::Pointer<System> currentSystem;
    base::OptionsRecord globalOptions;
    Variable* depthVariable = nullptr;     // owned by currentSystem
    Variable* distanceVariable = nullptr;  // owned by currentSystem
};

Configuration& configuration()
{
    static Configuration values;
    return values;
}

}  // namespace

VerifierSwitches& verifierSwitches()
{
    static VerifierSwitches switches{std::getenv("VELTAR_DISABLE_SWEEPLINE") != nullptr,
                                     std::getenv("VELTAR_DISABLE_SYMMETRY") != nullptr};
    return switches;
}

namespace {
// Read at start-up, as the other switches are.
[[maybe_unused]] VerifierSwitches& startUpSwitches = verifierSwitches();
}  // namespace

void installVerifierStages()
{
    FilterConfiguration::setDefault("tracestore-filter", &TraceStoreFilter::newInstance);
    FilterConfiguration::setDefault("reachability-filter", &ReachabilityFilter::newInstance);
}

void ModelChecker::setCurrentSystem(System* system)
{
    Configuration& c = configuration();
    c.currentSystem = system;
    c.depthVariable = system != nullptr ? system->findVariable("#depth") : nullptr;
    c.distanceVariable = system != nullptr ? system->findVariable("#dist") : nullptr;
}

void ModelChecker::publishOptions()
{
    configuration().globalOptions = options;
}

void ModelChecker::configureFilters(Extrapolation extrapolationKind)
{
    filters = FilterConfiguration();
    filters.set("progress-filter", &JobProgressFilter<SymbolicState>::newInstance);
    if (options.searchOrder == SearchOrder::RANDOM_DEPTH_FIRST)
        filters.set("sorting-filter", &RandomSortingFilter::newInstance);
    else if (options.searchOrder == SearchOrder::DEPTH_FIRST_BY_COST)
        filters.set("sorting-filter", &CostSortingFilter::newInstance);
    if (compiler->hasScalarsets() && !verifierSwitches().disableSymmetry && options.traceKind == TraceKind::NONE)
        filters.set("symmetry-filter", &SymmetryFilter::newInstance);
    if (system->hasPriorities())
        filters.alias("copy-filter", "priority-filter");
    switch (extrapolationKind) {
    case Extrapolation::AUTOMATIC:
        throw Bug("Unreachable");
    case Extrapolation::NONE:
        filters.remove("extrapolation-filter");
        break;
    case Extrapolation::DIFFERENCE:
        // A "#tau" clock is never bounded, so the difference extrapolation
        // would keep its every constraint: a loop in which no time passes then
        // yields endless zones. The model has no diagonals when it has the
        // clock, and the lower/upper filter keeps only the lower bounds of
        // "#tau" that its cost reads, with the maximal bounds of the others.
        filters.alias("extrapolation-filter", SymbolicState::getTauClock() == -1 ? "difference-extrapolation-filter"
                                                                                 : "lu-local-extrapolation-filter");
        break;
    case Extrapolation::LOCAL:
        // For reachability the per-location lower and upper bounds give the
        // same answers as their maxima, with far fewer zones.
        filters.alias("extrapolation-filter", SymbolicState::getTauClock() == -1 && !reachabilityOnly
                                                  ? "local-extrapolation-filter"
                                                  : "lu-local-extrapolation-filter");
        break;
    case Extrapolation::LOWER_UPPER:
        filters.alias("extrapolation-filter", "lu-local-extrapolation-filter");
        break;
    default:
        break;
    }
    filters.set("passed-waiting-list", &ModelChecker::createPassedWaitingList);
    filters.set("passed-list", &ModelChecker::createPassedList);
}

pipeline::Connectable* ModelChecker::createPassedWaitingList(const FilterConfiguration* registry)
{
    const base::OptionsRecord& o = configuration().globalOptions;
    int32_t stateOrder;
    switch (o.searchOrder) {
    case SearchOrder::BREADTH_FIRST:
        stateOrder = STATE_ORDER_QUEUE;
        break;
    case SearchOrder::DEPTH_FIRST:
    case SearchOrder::RANDOM_DEPTH_FIRST:
    case SearchOrder::DEPTH_FIRST_BY_COST:
        stateOrder = STATE_ORDER_STACK;
        break;
    case SearchOrder::BY_CRITERION:
    case SearchOrder::BY_DISTANCE:
        stateOrder = STATE_ORDER_PRIORITY;
        break;
    default:
        throw Bug("Order not supported");
    }
    System* system = configuration().currentSystem.get();
    const bool sweepline =
        !verifierSwitches().disableSweepline && system != nullptr && !system->getProgressMeasures().empty();
    pipeline::Connectable* list;
    switch (o.representation) {
    case Representation::ZONES:
    case Representation::COMPACT_ZONES:
        list = sweepline ? CSSSweepLinePassedWaitingList::newInstance(registry)
                         : CSSPassedWaitingList::newInstance(registry);
        break;
    case Representation::BIT_STATE:
        list = CSSBitStateHashingPassedWaitingList::newInstance(registry);
        break;
    case Representation::CONVEX_HULL:
        list = sweepline ? CHSweepLinePassedWaitingList::newInstance(registry)
                         : CHPassedWaitingList::newInstance(registry);
        break;
    default:
        throw Bug("Representation not supported");
    }
    list->setProperty(&pipeline::key::STATE_ORDER, &stateOrder);
    return list;
}

pipeline::Connectable* ModelChecker::createPassedList(const FilterConfiguration* registry)
{
    switch (configuration().globalOptions.representation) {
    case Representation::ZONES:
    case Representation::COMPACT_ZONES:
        return CSSPassedList::newInstance(registry);
    case Representation::BIT_STATE:
        return BitStatePassedList::newInstance(registry);
    case Representation::CONVEX_HULL:
        return CHPassedList::newInstance(registry);
    default:
        throw Bug("Representation not supported");
    }
}

void ModelChecker::broadcastSettings(pipeline::Connectable* element)
{
    using namespace pipeline;
    broadcastValues.reduce = options.representation == Representation::COMPACT_ZONES;
    broadcastValues.silent = !options.verbose;
    broadcastValues.reuseKeys = options.searchOrder == SearchOrder::BREADTH_FIRST;
    // The lower/upper abstraction keeps what an exact run can reach. Robust
    // checks ask what a run with drifting clocks can reach, where a guard
    // x <= c also admits values a little above c, and a valuation the
    // abstraction adds above an upper bound may no longer take it: they use
    // the maximal bounds, without the store's lower/upper subsumption.
    broadcastValues.extrapolateLU =
        !robustQuery && (options.extrapolation == Extrapolation::AUTOMATIC || options.extrapolation == Extrapolation::LOCAL
                             ? reachabilityOnly
                             : options.extrapolation == Extrapolation::LOWER_UPPER);

    element->setProperty(&key::REDUCE, &broadcastValues.reduce);
    stateStore = new CSS(system.get(), options.representation == Representation::COMPACT_ZONES,
                         costs.criterion != nullptr);
    // Reachability under the lower/upper abstraction: a new zone inside the
    // abstraction of a stored one reaches no other location, variable value
    // or property constant, so the store drops it as covered.
    if (reachabilityOnly && broadcastValues.extrapolateLU && !hasDifferenceConstraints &&
        options.representation != Representation::CONVEX_HULL && options.extrapolation != Extrapolation::NONE &&
        options.extrapolation != Extrapolation::DIFFERENCE) {
        subsumptionBounds.push_back(std::make_unique<LocalBounds>(*system, extrapolationInfo));
        stateStore->setLowerUpperSubsumption(subsumptionBounds.back().get());
    }
    element->setProperty(&key::COLOR_STATE_SET, stateStore.get());
    element->setProperty(&key::REUSE, &options.reuse);
    element->setProperty(&key::SYSTEM, system.get());
    element->setProperty(&key::TRACESTORE, traceStore.get());
    element->setProperty(&key::EXPRESSION_INFO, &extrapolationInfo);
    element->setProperty(&key::SILENT, &broadcastValues.silent);
    element->setProperty(&key::REUSE_KEYS, &broadcastValues.reuseKeys);
    element->setProperty(&key::PRUNING, functionValue(costs.pruning));
    element->setProperty(&key::INFCOST, functionValue(costs.inf));
    element->setProperty(&key::SUPCOST, functionValue(costs.sup));
    element->setProperty(&key::PASSEDSIZE, &options.hashsize);
    element->setProperty(&key::SPACEOPT, &options.reduction);
    element->setProperty(&key::SCALARSET_INFO, compiler->getScalarInfo());
    element->setProperty(&key::EXTRAPOLATE_LU, &broadcastValues.extrapolateLU);
    if (options.searchOrder == SearchOrder::BY_CRITERION) {
        element->setProperty(&key::PRIORITYFUNCTION, functionValue(costs.pruning));
    } else if (options.searchOrder == SearchOrder::BY_DISTANCE) {
        element->setProperty(&key::TARGET_ORDER, nullptr);
        element->setProperty(&key::PRIORITYFUNCTION, functionValue(&ModelChecker::distanceCost));
    }
}

int32_t ModelChecker::timeCost(PublicState* state)
{
    SymbolicState* s = state->getSymbolicState();
    const int32_t tau = SymbolicState::getTauClock();
    int32_t best = 0x3fffffff;
    if (s == nullptr || tau < 0)
        return best;
    for (const dbm::dbm_t& zone : s->getZone()) {
        const int32_t lower = -(zone(0, cindex_t(tau)) >> 1);
        if (lower < best)
            best = lower;
    }
    return best;
}

int32_t ModelChecker::depthCost(PublicState* state)
{
    Variable* v = configuration().depthVariable;
    return v != nullptr ? v->getValue(state) : 0;
}

int32_t ModelChecker::distanceCost(PublicState* state)
{
    Variable* v = configuration().distanceVariable;
    return v != nullptr ? v->getValue(state) : 0;
}
