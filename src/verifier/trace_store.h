// Diagnostic traces: the store of (transition, parent) records that a search
// fills for the states it keeps, the filter that fills it, and the Trace
// cursors over sequences of transitions read back from it.
#pragma once

#include <cstdint>
#include <deque>

#include "base/object.h"
#include "model/edge_array.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class FilterConfiguration;

/// A cursor over a sequence of transitions (interned edge arrays).
class Trace : public base::Object {
public:
    /// Moves the cursor to the first transition.
    virtual void reset() = 0;
    /// Advances the cursor unless it is at the end.
    virtual void next() = 0;
    /// The number of transitions.
    virtual int32_t size() = 0;
    /// The transition under the cursor; only meaningful while not atEnd().
    virtual ConstEdgeArray current() = 0;
    /// True when the cursor is past the last transition.
    virtual bool atEnd() = 0;
};

/// The trace of no transition.
class NullTrace : public Trace {
public:
    void reset() override {}
    void next() override {}
    int32_t size() override { return 0; }
    /// The empty edge array.
    ConstEdgeArray current() override;
    bool atEnd() override { return true; }
};

/// The trace of exactly one transition.
class OneStepTrace : public Trace {
public:
    explicit OneStepTrace(ConstEdgeArray edges) : edges(edges) {}
    void reset() override { done = false; }
    void next() override { done = true; }
    int32_t size() override { return 1; }
    ConstEdgeArray current() override { return edges; }
    bool atEnd() override { return done; }

private:
    ConstEdgeArray edges;
    bool done = false;
};

/// A trace read from a MemoryTraceStore: a sequence of edge arrays.
class MTSTrace : public Trace {
public:
    /// Puts a transition in front of the others; call reset() afterwards.
    void pushFront(ConstEdgeArray edges) { arrays.push_front(edges); }
    void reset() override { cursor = arrays.begin(); }
    void next() override
    {
        if (cursor != arrays.end())
            ++cursor;
    }
    int32_t size() override { return static_cast<int32_t>(arrays.size()); }
    ConstEdgeArray current() override { return *cursor; }
    bool atEnd() override { return cursor == arrays.end(); }

private:
    std::deque<ConstEdgeArray> arrays;
    std::deque<ConstEdgeArray>::iterator cursor = arrays.begin();
};

/// The transitions of a first trace followed by those of a second one.
class ConcatTrace : public Trace {
public:
    /// Both traces are shared; the cursor starts reset.
    ConcatTrace(base::Pointer<Trace> first, base::Pointer<Trace> second);
    void reset() override;
    /// Advances the current part, moving on to the second (then to the end)
    /// when the current part is exhausted.
    void next() override;
    int32_t size() override { return first->size() + second->size(); }
    ConstEdgeArray current() override { return active->current(); }
    bool atEnd() override { return active.isNull(); }

private:
    /// Skips over exhausted parts from the current one on.
    void settle();

    base::Pointer<Trace> first;
    base::Pointer<Trace> second;
    base::Pointer<Trace> active;  // null at the end
};

/// a followed by b: a ConcatTrace when both hold transitions, else whichever
/// does (b when neither does).
base::Pointer<Trace> concatenateTraces(const base::Pointer<Trace>& a, const base::Pointer<Trace>& b);

/// The records of the branches a search keeps: one (transition, parent)
/// record per kept state.
class TraceStore : public base::Object {
public:
    /// Adds a record and answers its index.
    virtual int32_t push(ConstEdgeArray edges, int32_t parent) = 0;
    /// Removes the newest record.
    virtual void pop() = 0;
    /// The transitions from the root down to the record (a new trace, reset).
    virtual base::Pointer<Trace> getTrace(int32_t index) = 0;
    /// The transitions from record from down to record to (a new trace, reset).
    virtual base::Pointer<Trace> createTrace(int32_t from, int32_t to) = 0;
    /// The parent of a record (-1 for a root) and the transition into it.
    virtual int32_t getParent(int32_t index) = 0;
    virtual ConstEdgeArray getEdges(int32_t index) = 0;
};

/// A TraceStore in memory. Record indices are positions from 0; they stay
/// valid since only the newest record is ever removed. Edge arrays are kept
/// by handle: they must be interned and outlive the store's use.
class MemoryTraceStore : public TraceStore {
public:
    /// Appends (edges, parent); answers the record count before the call.
    int32_t push(ConstEdgeArray edges, int32_t parent) override;
    /// Removes the newest record; nothing when the store is empty.
    void pop() override;
    /// -1 gives an empty trace; otherwise the transitions of every record on
    /// the way up from index, the root's own excepted. Bug for an index that
    /// is not a record.
    base::Pointer<Trace> getTrace(int32_t index) override;
    /// The transitions of the records on the way up from to until from (from's
    /// own excepted); empty when from equals to, to is -1 or an index is out of
    /// range; Bug "Invalid arguments in call to MemoryTraceStore::createTrace"
    /// when to does not descend from from.
    base::Pointer<Trace> createTrace(int32_t from, int32_t to) override;
    /// Bug for an index that is not a record.
    int32_t getParent(int32_t index) override { return at(index).parent; }
    ConstEdgeArray getEdges(int32_t index) override { return at(index).edges; }

    int32_t getRecordCount() const { return static_cast<int32_t>(records.size()); }

private:
    struct Record {
        ConstEdgeArray edges;
        int32_t parent;
    };
    const Record& at(int32_t index) const;

    std::deque<Record> records;
};

/// Records every successor that passes it in the trace store and gives the
/// successor's state the index of its record; undoes the record when the rest
/// of the pipeline refuses the successor.
class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// A filter without store or sink (the registry's factory for "tracestore-filter").
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:TRACESTORE" replaces the store (a TraceStore*, or null).
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Pushes (interned edges, the state's trace index), sets the state's
    /// trace index to the record and answers the sink's answer; needs a store.
    bool tryPut(Successor* successor) override;

private:
    base::Pointer<TraceStore> store;
};
