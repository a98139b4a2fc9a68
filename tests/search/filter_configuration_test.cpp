// The filter registry: creation by name, aliasing, removal and typed creation.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/filter.h"
#include "search/extrapolation_filter.h"
#include "search/filter_configuration.h"
#include "search/priority_filter.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"

namespace {

class IntStage : public pipeline::AbstractFilter<int, int> {
public:
    bool tryPut(int* item) override { return sink->tryPut(item); }
};
// Its item type differs from that of IntStage, so a cast to a filter of int fails. The static
// counter lets a test see a stage destroyed that it never held a pointer to.
class OtherStage : public pipeline::AbstractFilter<double, double> {
public:
    static int destroyed;
    ~OtherStage() override { ++destroyed; }
    bool tryPut(double*) override { return true; }
};
int OtherStage::destroyed = 0;

// Both factories ignore the registry they are given, and the caller owns the new stage.
pipeline::Connectable* makeInt(const FilterConfiguration*) { return new IntStage; }
pipeline::Connectable* makeOther(const FilterConfiguration*) { return new OtherStage; }

}  // namespace

TEST(FilterConfiguration, UnregisteredAndFactorylessNamesYieldNothing)
{
    FilterConfiguration registry;
    EXPECT_EQ(registry.create("no-such-filter"), nullptr);
    registry.remove("no-such-filter");
    EXPECT_FALSE(registry.contains("no-such-filter"));

    // Aliasing to an unknown target registers both names without a factory. Being contained
    // therefore does not mean that create() yields a stage.
    registry.alias("fresh-name", "unregistered-target");
    EXPECT_TRUE(registry.contains("fresh-name"));
    EXPECT_TRUE(registry.contains("unregistered-target"));
    EXPECT_EQ(registry.create("fresh-name"), nullptr);
    EXPECT_EQ(registry.create("unregistered-target"), nullptr);
}

TEST(FilterConfiguration, AliasCopiesTheFactoryNotTheLink)
{
    FilterConfiguration registry;
    registry.set("int-stage", &makeInt);
    registry.alias("copy", "int-stage");
    // The alias took makeInt when it was made, so neither replacing nor removing the original name
    // afterwards changes what "copy" creates.
    registry.set("int-stage", &makeOther);
    EXPECT_EQ(registry.get("copy"), &makeInt);
    EXPECT_EQ(registry.get("int-stage"), &makeOther);
    registry.remove("int-stage");
    EXPECT_EQ(registry.create("int-stage"), nullptr);
    pipeline::Connectable* made = registry.create("copy");
    EXPECT_NE(dynamic_cast<IntStage*>(made), nullptr);
    delete made;
}

TEST(FilterConfiguration, NamesAreComparedByText)
{
    FilterConfiguration registry;
    registry.set("int-stage", &makeInt);
    // The name is put together at run time, so its characters lie at another address than the
    // literal's. A registry comparing pointers would not find it.
    std::string name = "int-";
    name += "stage";
    EXPECT_EQ(registry.get(name), &makeInt);
    registry.remove(name.c_str());
    EXPECT_FALSE(registry.contains("int-stage"));
}

TEST(FilterConfiguration, TypedCreationDestroysAStageOfAnotherType)
{
    FilterConfiguration registry;
    registry.set("int-stage", &makeInt);
    registry.set("other-stage", &makeOther);

    pipeline::Filter<int, int>* filter = nullptr;
    EXPECT_NE(registry.createObject(filter, "int-stage"), nullptr);
    EXPECT_NE(filter, nullptr);
    delete filter;

    // This stage only supplies a non-null starting value. It lives on the stack, so filter must
    // not be deleted while it points here.
    IntStage earlier;
    // The counter is shared by the whole program, so it starts from 0 here whatever ran before.
    OtherStage::destroyed = 0;
    filter = &earlier;  // must be overwritten
    EXPECT_EQ(registry.createObject(filter, "other-stage"), nullptr);
    EXPECT_EQ(filter, nullptr);
    // The caller receives null and could not free the mismatched stage, so createObject has to
    // destroy it.
    EXPECT_EQ(OtherStage::destroyed, 1);

    filter = &earlier;
    EXPECT_EQ(registry.createObject(filter, "no-such-filter"), nullptr);
    EXPECT_EQ(filter, nullptr);
}

TEST(FilterConfiguration, CopiesAreIndependentValues)
{
    FilterConfiguration registry;
    registry.set("int-stage", &makeInt);
    FilterConfiguration copy = registry;
    copy.remove("int-stage");
    EXPECT_TRUE(registry.contains("int-stage"));
    // Assigning a new registry replaces all entries: the added name goes, and the default ones are
    // there again.
    registry = FilterConfiguration();
    EXPECT_FALSE(registry.contains("int-stage"));
    EXPECT_TRUE(registry.contains("transition-filter"));
}

TEST(FilterConfiguration, InstalledDefaultsReachLaterRegistries)
{
    FilterConfiguration before;
    // A registry takes over the defaults when it is constructed, so before never sees this one,
    // and of two installations the later wins. The default stays for the rest of the program,
    // hence a name that no engine stage uses.
    FilterConfiguration::setDefault("test-default-stage", &makeOther);
    FilterConfiguration::setDefault("test-default-stage", &makeInt);
    FilterConfiguration after;
    EXPECT_FALSE(before.contains("test-default-stage"));
    EXPECT_EQ(after.get("test-default-stage"), &makeInt);
}

namespace {

/// Whether the registry's stage of name is a T (destroying what was made).
template <typename T>
bool makes(const FilterConfiguration& registry, const char* name)
{
    pipeline::Connectable* made = registry.create(name);
    // A null stage fails the cast, so a name without a factory answers false, and deleting null
    // does nothing.
    bool is = dynamic_cast<T*>(made) != nullptr;
    delete made;
    return is;
}

}  // namespace

TEST(FilterConfiguration, DefaultRegistrationsMakeTheEngineStages)
{
    FilterConfiguration registry;
    EXPECT_TRUE(makes<ExtrapolationFilter>(registry, "extrapolation-filter"));
    EXPECT_TRUE(makes<ExtrapolationFilter>(registry, "difference-extrapolation-filter"));
    EXPECT_TRUE(makes<LocalExtrapolationFilter>(registry, "local-extrapolation-filter"));
    EXPECT_TRUE(makes<LULocalExtrapolationFilter>(registry, "lu-local-extrapolation-filter"));
    EXPECT_TRUE(makes<DelayFilter>(registry, "delay-filter"));
    EXPECT_TRUE(makes<SuccessorFilter>(registry, "successor-filter"));
    EXPECT_TRUE(makes<TransitionFilter>(registry, "transition-filter"));
    EXPECT_TRUE(makes<LazyCopyFilter>(registry, "copy-filter"));
    EXPECT_TRUE(makes<PriorityFilter>(registry, "priority-filter"));
    EXPECT_TRUE(makes<QueryFilter>(registry, "query-filter"));
    EXPECT_TRUE(makes<CanonizeZoneFilter>(registry, "canonize-filter"));

    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    EXPECT_NE(registry.createObject(transitions, "transition-filter"), nullptr);
    delete transitions;
    pipeline::Filter<Successor, Successor>* wrong = nullptr;
    // The transition stage turns states into successors, so its base is Filter<SymbolicState,
    // Successor> and the cast to a successor filter fails.
    EXPECT_EQ(registry.createObject(wrong, "transition-filter"), nullptr) << "a filter of states is not one of successors";
}

TEST(FilterConfiguration, ModelCheckerReconfigurations)
{
    FilterConfiguration registry;
    // The first name is the one redefined: "copy-filter" now makes what "priority-filter" makes.
    registry.alias("copy-filter", "priority-filter");
    EXPECT_TRUE(makes<PriorityFilter>(registry, "copy-filter"));

    registry.remove("extrapolation-filter");
    EXPECT_EQ(registry.create("extrapolation-filter"), nullptr);
    // Both names make the same type but are separate entries, so removing one leaves the other
    // working.
    EXPECT_TRUE(makes<ExtrapolationFilter>(registry, "difference-extrapolation-filter"));

    // Aliasing also brings back a name that was removed.
    registry.alias("extrapolation-filter", "lu-local-extrapolation-filter");
    EXPECT_TRUE(makes<LULocalExtrapolationFilter>(registry, "extrapolation-filter"));
}
