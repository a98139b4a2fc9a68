// The expansion filter: states pass on at once at reduction level 0; at
// level 1 committed successors that enter no loop entry are stored in the
// private list, passed to the sink and expanded in turn, and others dropped.
#include <gtest/gtest.h>

#include <deque>

#include "search/expansion_filter.h"
#include "search/filter_configuration.h"
#include "search/passed_waiting_list.h"
#include "search/search_model.h"

using namespace searchtest;

namespace {

/// A passed/waiting list over states kept whole: drops what a stored state
/// covers, passes new states on and hands the waiting ones out in order.
class SimpleList : public PassedWaitingList, public SymbolicStateReference {
public:
    static pipeline::Connectable* newInstance(const FilterConfiguration*) { return new SimpleList; }
    ~SimpleList() override
    {
        for (SymbolicState* s : stored)
            SymbolicState::release(s);
        for (SymbolicState* s : waiting)
            SymbolicState::release(s);
    }
    bool tryPut(Successor* successor) override
    {
        for (SymbolicState* s : stored) {
            int32_t r = SymbolicState::relation(s, successor->state);
            if (r == 1 || r == 3) {
                SymbolicState::release(successor->state);
                return false;
            }
        }
        stored.push_back(successor->state->clone());
        waiting.push_back(successor->state->clone());
        passOn(successor);
        return true;
    }
    bool tryGet(SymbolicStateReference** out) override
    {
        if (waiting.empty())
            return false;
        current = waiting.front();
        waiting.pop_front();
        *out = this;
        return true;
    }
    unsigned getSize() override { return unsigned(waiting.size()); }
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    void clear() override {}
    int32_t load(PublicState* state) override
    {
        state->getSymbolicState()->assign(*current);
        return current->getTraceIndex();
    }
    void release(bool) override
    {
        SymbolicState::release(current);
        current = nullptr;
    }

    std::vector<SymbolicState*> stored;
    std::deque<SymbolicState*> waiting;
    SymbolicState* current = nullptr;
};

/// Records the locations of every state it is given, with the edges.
class Seen : public pipeline::Sink<Successor> {
public:
    ~Seen() override
    {
        for (SymbolicState* s : states)
            SymbolicState::release(s);
    }
    bool tryPut(Successor* s) override
    {
        entries.push_back(describe(s->edges) + " @ " + locations(s->state));
        states.push_back(s->state);
        return true;
    }
    Names entries;
    std::vector<SymbolicState*> states;
};

const char* COMMITTED_CHAIN =
    "process P() { state a, k1, k2, b, c; commit k1, k2; init a;\n"
    "  trans a -> k1 {}, k1 -> k2 {}, k2 -> b {}, a -> c {}; }\n"
    "system P;";

/// An expansion filter built from a registry with the simple list, configured and prepared.
struct Expansion {
    CompiledModel model{COMMITTED_CHAIN};
    FilterConfiguration registry;
    std::unique_ptr<ExpansionFilter> filter;
    Seen sink;

    explicit Expansion(base::Reduction level)
    {
        registry.set("passed-waiting-list", &SimpleList::newInstance);
        filter.reset(dynamic_cast<ExpansionFilter*>(registry.create("expansion-filter")));
        filter->setSink(&sink);
        filter->setProperty(&pipeline::key::SYSTEM, model.system.get());
        filter->setProperty(&pipeline::key::SPACEOPT, &level);
        filter->prepare();
    }
};

}  // namespace

TEST(ExpansionFilter, AtLevelZeroPassesTheStateOnAtOnce)
{
    Expansion e(base::Reduction::NONE);
    SymbolicState* state = e.model.initial();
    EXPECT_TRUE(e.filter->tryPut(state));
    EXPECT_EQ(e.sink.entries, (Names{"null @ P.a"}));
    EXPECT_EQ(e.sink.states[0], state);
}

TEST(ExpansionFilter, ExploresCommittedSuccessorsThroughItsPrivateList)
{
    Expansion e(base::Reduction::CONSERVATIVE);
    SymbolicState* state = e.model.initial();
    EXPECT_TRUE(e.filter->tryPut(state));
    // a -> c enters a non-committed state and is dropped; so is k2 -> b.
    EXPECT_EQ(e.sink.entries, (Names{"P.a->k1 @ P.k1", "P.k1->k2 @ P.k2", "null @ P.a"}));
    EXPECT_EQ(e.sink.states.back(), state);
}

TEST(ExpansionFilter, AtLevelTwoExploresEverySuccessorOutsideLoops)
{
    Expansion e(base::Reduction::AGGRESSIVE);
    e.filter->tryPut(e.model.initial());
    EXPECT_EQ(e.sink.entries,
              (Names{"P.a->k1 @ P.k1", "P.a->c @ P.c", "P.k1->k2 @ P.k2", "P.k2->b @ P.b", "null @ P.a"}));
}

namespace {

/// A pass-through stage that records the keys it receives.
class KeyLog : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static std::vector<const pipeline::PropertyKey*> keys;
    static pipeline::Connectable* newInstance(const FilterConfiguration*) { return new KeyLog; }
    void setProperty(const pipeline::PropertyKey* key, const void*) override { keys.push_back(key); }
    bool tryPut(Successor* s) override { return sink->tryPut(s); }
};
std::vector<const pipeline::PropertyKey*> KeyLog::keys;

}  // namespace

TEST(ExpansionFilter, ForwardsEveryKeyButStatisticsToItsMembers)
{
    CompiledModel model(COMMITTED_CHAIN);
    FilterConfiguration registry;
    registry.set("passed-waiting-list", &SimpleList::newInstance);
    registry.set("delay-filter", &KeyLog::newInstance);
    KeyLog::keys.clear();
    std::unique_ptr<pipeline::Connectable> filter(registry.create("expansion-filter"));
    filter->setProperty(&pipeline::key::STATISTICS, nullptr);
    filter->setProperty(&pipeline::key::SYSTEM, model.system.get());
    EXPECT_EQ(KeyLog::keys, (std::vector<const pipeline::PropertyKey*>{&pipeline::key::SYSTEM}));

    auto* expansion = dynamic_cast<ExpansionFilter*>(filter.get());
    Seen sink;
    expansion->setSink(&sink);
    expansion->prepare();
    expansion->prepare();  // wiring again replaces the step adapter
    expansion->tryPut(model.initial());
    EXPECT_EQ(sink.entries, (Names{"P.a->k1 @ P.k1", "P.k1->k2 @ P.k2", "null @ P.a"}))
        << "the delay stage is in the chain";
}
