// Sweep-line passed/waiting lists for models with progress measures: states
// are grouped into frontiers of equal progress value and explored frontier by
// frontier; once a frontier has nothing left waiting, its transient states
// are deleted. States reached behind the sweep line stay, as persistent ones.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <vector>

#include "model/expression.h"
#include "search/passed_waiting_list.h"

class FilterConfiguration;

/// The values of the progress measures of a state, in the System's order.
/// 0xc0000001 stands for minus infinity.
class ProgressValue {
public:
    static constexpr int32_t MINUS_INFINITY = -0x3fffffff;

    /// The empty value (no component).
    ProgressValue() = default;
    /// n components, each minus infinity.
    static ProgressValue createLowest(size_t n);
    /// Component i is expression i evaluated on the state (errors pass through).
    static ProgressValue fromState(PublicState* state, const std::vector<base::Pointer<Expression>>& expressions);
    /// fromState into this value, reusing its room.
    void assignFromState(PublicState* state, const std::vector<base::Pointer<Expression>>& expressions);

    /// True when a is empty or a[i] >= b[i] for every i.
    static bool isAtLeast(const ProgressValue& a, const ProgressValue& b);
    /// Negation of isAtLeast.
    static bool isNotAtLeast(const ProgressValue& a, const ProgressValue& b) { return !isAtLeast(a, b); }
    /// True when a is empty or a[i] > b[i] for every i.
    static bool isGreater(const ProgressValue& a, const ProgressValue& b);
    /// False when a is empty, else whether a[i] != b[i] for some i.
    static bool differs(const ProgressValue& a, const ProgressValue& b);
    /// Whether a comes before b in lexicographic order: a total order in
    /// which a value at least another (isAtLeast) never comes before it.
    static bool precedes(const ProgressValue& a, const ProgressValue& b);
    /// Adds 1 to every component.
    void increment();

    size_t size() const { return values.size(); }
    int32_t operator[](size_t i) const { return values[i]; }

private:
    std::vector<int32_t> values;
};

/// "(v0 v1 ...)", each component in the stream's base (unsigned in octal and hexadecimal).
std::ostream& operator<<(std::ostream& out, const ProgressValue& value);

/// A progress measure with a guard: minus infinity where the guard is 0.
class ProgressExpression : public TrivialExpression {
public:
    /// Both held by counted references.
    ProgressExpression(const base::Pointer<Expression>& guard, const base::Pointer<Expression>& measure);
    /// The guard's walk, then the measure's.
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(PublicState* state) override;

    const base::Pointer<Expression>& getGuard() const { return guard; }

private:
    base::Pointer<Expression> guard;
    base::Pointer<Expression> measure;
};

/// Exact zones, grouped into frontiers.
class CSSSweepLinePassedWaitingList : public PassedWaitingList,
                                      public AbstractStatisticsProvider,
                                      public SymbolicStateReference {
public:
    using key_t = CSSPassedWaitingList::key_t;

    /// The states of one progress value.
    struct Frontier {
        ProgressValue value;
        std::unique_ptr<StateOrder<key_t*>> order;
        uint32_t transient = 0;   // deleted when the sweep leaves the frontier
        uint32_t persistent = 0;  // stays
        CSS::IndexSet indices;    // {transient, persistent}

        void prepare() { order->prepare(); }
        void unprepare() { order->unprepare(); }
        void setProperty(const pipeline::PropertyKey* key, const void* value) { order->setProperty(key, value); }
        /// Lets go of the queued entries, removes the frontier's entries from
        /// the store and destroys the order.
        void erase(CSS* store);
    };

    /// A list without store, order, expressions or frontiers (the factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    CSSSweepLinePassedWaitingList() = default;
    /// Erases every frontier from the store and lets go of store and collector.
    ~CSSSweepLinePassedWaitingList() override;

    /// Every key goes to the prototype order and the frontiers first; then
    /// "verifier:SYSTEM" (progress expressions), "verifier:COLOR_STATE_SET",
    /// "verifier:STATE_ORDER", "verifier:STATISTICS", "verifier:MINCOST",
    /// "verifier:PRUNING".
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// clear, then prepare every frontier; needs the store and the order.
    void prepare() override;
    /// clear, then unprepare every frontier.
    void unprepare() override;
    bool tryPut(Successor* successor) override;
    /// The next waiting state in frontier order, sweeping passed frontiers.
    bool tryGet(SymbolicStateReference** out) override;
    /// Elements waiting in all frontier orders.
    unsigned getSize() override;

    /// Null: stored states are not enumerated.
    pipeline::Source<SymbolicStateReference*>* enumerate() override { return nullptr; }
    /// Erases every frontier and starts again from the lowest.
    void clear() override;

    int32_t load(PublicState* state) override;
    /// Removes the current entry when asked to and it is transient in the current frontier.
    void release(bool remove) override;

    /// 1 "Size" (entries of every frontier), 2 "Load" (waiting).
    int32_t get(int32_t id) override;

    /// The frontier of the state's progress value, created when new. The
    /// frontiers are kept in lexicographic order of their values, one per
    /// value, so a value is found wherever it lies in the list, also when
    /// progress measures move in opposite directions; a value at least the
    /// current frontier's lies at or after it.
    Frontier& getFrontier(SymbolicState* state);

    const std::list<Frontier>& getFrontiers() const { return frontiers; }
    /// The position of the current frontier in the list (0 = the first; the
    /// number of frontiers once the sweep ran off the end).
    size_t getCurrentPosition() const;
    CSS* getStore() const { return store.get(); }

protected:
    using FrontierList = std::list<Frontier>;

    /// Checks that the list has a store and an order.
    void checkConfigured() const;
    /// Whether the cost function prunes the state at the current bound.
    bool prunes(SymbolicState* state) const;
    /// A frontier of the value with a fresh order and indices, before position.
    FrontierList::iterator insertFrontier(FrontierList::iterator position, const ProgressValue& value);
    /// Whether the frontier's value is below the current frontier's in some measure.
    bool isBehind(const Frontier& frontier) const;
    bool sweep(SymbolicStateReference** out);
    void eraseAll();

    key_t* current = nullptr;
    std::unique_ptr<StateOrder<key_t*>> prototype;
    base::Pointer<CSS> store;
    std::vector<base::Pointer<Expression>> expressions;
    FrontierList frontiers;
    FrontierList::iterator currentFrontier = frontiers.end();
    int32_t costBound = 0x3fffffff;
    pipeline::StateFunction cost = nullptr;
    ProgressValue scratch;  // the value of the state being put
};

/// One convex hull per discrete part and frontier.
class CHSweepLinePassedWaitingList : public CSSSweepLinePassedWaitingList {
public:
    /// A list without store, order, expressions or frontiers (the factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    bool tryPut(Successor* successor) override;
};
