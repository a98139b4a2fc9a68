// Whole searches over compiled models for the store tests: the forward chain
// (transition, copy, successor, delay, extrapolation) feeding a store under
// test, and an oracle search with a naive passed list of single-zone states.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/extrapolation_info.h"
#include "search/extrapolation_filter.h"
#include "search/passed_waiting_list.h"
#include "search/search_model.h"
#include "search/state_filters.h"
#include "search/successor_filter.h"
#include "search/transition_filter.h"
#include "search/store_fixture.h"

namespace storetest {

/// "P.a Q.s | 1 2": the locations and state-variable values of a state.
inline std::string discreteKey(SymbolicState* s)
{
    std::string key = searchtest::locations(s) + " |";
    for (int32_t i = 0; i < s->getVariables().size(); ++i)
        key += " " + std::to_string(s->getVariables()[i]);
    return key;
}

/// The zones reached per discrete part.
using Reached = std::map<std::string, std::vector<dbm::dbm_t>>;

/// Whether two collections of zones per discrete part cover the same grid points.
inline bool sameUnions(const Reached& a, const Reached& b, std::string& difference)
{
    std::set<std::string> keys;
    for (const auto& [k, zones] : a)
        keys.insert(k);
    for (const auto& [k, zones] : b)
        keys.insert(k);
    for (const std::string& k : keys) {
        auto ia = a.find(k);
        auto ib = b.find(k);
        if (ia == a.end() || ib == b.end()) {
            difference = "only one search reached " + k;
            return false;
        }
        const cindex_t dim = ia->second.front().getDimension();
        // Every grid point of [0, 6] in steps of 1/2 over every clock.
        std::vector<double> point(dim, 0.0);
        std::vector<int> digits(dim, 0);
        for (;;) {
            for (cindex_t c = 1; c < dim; ++c)
                point[c] = digits[c] / 2.0;
            if (holds(ia->second, point) != holds(ib->second, point)) {
                difference = k + ": the unions differ at a grid point";
                return false;
            }
            cindex_t c = 1;
            while (c < dim && ++digits[c] > 12)
                digits[c++] = 0;
            if (c >= dim)
                break;
        }
    }
    return true;
}

/// The forward chain common to both searches.
class Chain {
public:
    explicit Chain(const searchtest::CompiledModel& m) : model(m)
    {
        for (pipeline::Connectable* stage : std::initializer_list<pipeline::Connectable*>{&transitions, &extrapolation}) {
            stage->setProperty(&pipeline::key::SYSTEM, m.system.get());
            stage->setProperty(&pipeline::key::EXPRESSION_INFO, &info);
            stage->prepare();
        }
        transitions.setSink(&copy);
        copy.setSink(&successor);
        successor.setSink(&delay);
        delay.setSink(&extrapolation);
    }

    /// Sends the initial state down the chain (delayed and extrapolated).
    void start()
    {
        Successor initial(model.initial(), nullptr);
        delay.tryPut(&initial);
    }

    const searchtest::CompiledModel& model;
    ExtrapolationInfo info;
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilter successor;
    DelayFilter delay;
    ExtrapolationFilter extrapolation;
};

/// The oracle: a search whose passed list keeps single-zone states and drops a
/// zone included in one of them.
class NaiveSearch : public pipeline::Sink<Successor> {
public:
    explicit NaiveSearch(const searchtest::CompiledModel& m) : chain(m) { chain.extrapolation.setSink(this); }
    ~NaiveSearch() override
    {
        for (SymbolicState* s : passed)
            SymbolicState::release(s);
        for (SymbolicState* s : waiting)
            SymbolicState::release(s);
    }

    void run()
    {
        chain.start();
        while (!waiting.empty()) {
            SymbolicState* next = waiting.front();
            waiting.pop_front();
            chain.transitions.tryPut(next);
        }
    }

    bool tryPut(Successor* s) override
    {
        for (const dbm::dbm_t& z : s->state->getZone()) {
            SymbolicState* single = s->state->cloneDiscrete();
            single->getZone().assignZone(z);
            bool covered = false;
            for (SymbolicState* p : passed) {
                const int32_t r = SymbolicState::relation(p, single);
                covered = covered || r == 1 || r == 3;
            }
            if (covered) {
                SymbolicState::release(single);
                continue;
            }
            reached[discreteKey(single)].push_back(z);
            passed.push_back(single->clone());
            waiting.push_back(single);
        }
        SymbolicState::release(s->state);
        return true;
    }

    Chain chain;
    std::vector<SymbolicState*> passed;
    std::deque<SymbolicState*> waiting;
    Reached reached;
};

/// A search through a passed/waiting list under test. The list's output (the
/// accepted successors) is recorded and released.
class StoreSearch : public pipeline::Sink<Successor> {
public:
    /// The list is configured with a new store (compact or not) and the order.
    StoreSearch(const searchtest::CompiledModel& m, PassedWaitingList& list, int32_t order, bool compact = false,
                pipeline::StateFunction priority = nullptr)
        : chain(m), list(list)
    {
        base::Pointer<CSS> css(new CSS(m.system.get(), compact));
        list.setProperty(&pipeline::key::STATE_ORDER, &order);
        list.setProperty(&pipeline::key::COLOR_STATE_SET, css.get());
        list.setProperty(&pipeline::key::SYSTEM, m.system.get());
        if (priority != nullptr)
            list.setProperty(&pipeline::key::PRIORITYFUNCTION, pipeline::functionValue(priority));
        list.prepare();
        chain.extrapolation.setSink(&list);
        list.setSink(this);
    }

    /// Runs until the list is drained or limit states were explored; true
    /// when drained. Batched: the successors of each state go in as a batch.
    bool run(size_t limit = 100000, bool batched = false)
    {
        chain.start();
        SymbolicStateReference* reference = nullptr;
        while (list.tryGet(&reference)) {
            if (++explored > limit)
                return false;
            SymbolicState* next = SymbolicState::allocate(chain.model.system.get());
            reference->load(next);
            reference->release(next->getKeep() == 0);
            if (batched)
                list.beginBatch();
            chain.transitions.tryPut(next);
            if (batched)
                list.endBatch();
        }
        return true;
    }

    bool tryPut(Successor* s) override
    {
        for (const dbm::dbm_t& z : s->state->getZone())
            accepted[discreteKey(s->state)].push_back(z);
        acceptedInOrder.push_back(discreteKey(s->state) + " " + std::to_string(s->state->getZone().size()));
        SymbolicState::release(s->state);
        return true;
    }

    /// The zones stored by a list that enumerates them, per discrete part.
    Reached stored()
    {
        Reached result;
        pipeline::Source<SymbolicStateReference*>* states = list.enumerate();
        SymbolicStateReference* reference = nullptr;
        while (states != nullptr && states->tryGet(&reference)) {
            SymbolicState* s = SymbolicState::allocate(chain.model.system.get());
            reference->load(s);
            reference->release(false);
            result[discreteKey(s)].push_back(s->getZone().front());
            SymbolicState::release(s);
        }
        delete states;
        return result;
    }

    Chain chain;
    PassedWaitingList& list;
    Reached accepted;
    std::vector<std::string> acceptedInOrder;  // discrete part and zone count of each
    size_t explored = 0;
};

/// The keys of a collection of zones per discrete part.
inline std::set<std::string> keysOf(const Reached& reached)
{
    std::set<std::string> keys;
    for (const auto& [k, zones] : reached)
        keys.insert(k);
    return keys;
}

}  // namespace storetest
