/*
 * Keeps a search's transitions as records linked to their parents, and turns a branch into a
 * forward cursor by walking the parents upwards and putting each transition in front. The filter
 * adds a record before the successor goes on and pops it on refusal. Since pop takes the newest
 * record, a sink that refuses must leave this one on top.
 */
#include "verifier/trace_store.h"

#include "model/errors.h"
#include "model/symbolic_state.h"

ConstEdgeArray NullTrace::current()
{
    static Edge* const empty[1] = {nullptr};
    return ConstEdgeArray(empty);
}

ConcatTrace::ConcatTrace(base::Pointer<Trace> first, base::Pointer<Trace> second)
    : first(std::move(first)), second(std::move(second))
{
    reset();
}

void ConcatTrace::reset()
{
    first->reset();
    second->reset();
    active = first;
    settle();
}

void ConcatTrace::next()
{
    if (active.isNull())
        return;
    active->next();
    settle();
}

void ConcatTrace::settle()
{
    // Loops because the second trace may be empty as well: with two empty parts, active goes from
    // first to second to null at once.
    while (!active.isNull() && active->atEnd())
        active = active == first ? second : base::Pointer<Trace>();
}

base::Pointer<Trace> concatenateTraces(const base::Pointer<Trace>& a, const base::Pointer<Trace>& b)
{
    if (a->size() != 0 && b->size() != 0)
        return new ConcatTrace(a, b);
    return a->size() != 0 ? a : b;
}

int32_t MemoryTraceStore::push(ConstEdgeArray edges, int32_t parent)
{
    records.push_back({edges, parent});
    return static_cast<int32_t>(records.size()) - 1;
}

void MemoryTraceStore::pop()
{
    if (!records.empty())
        records.pop_back();
}

base::Pointer<Trace> MemoryTraceStore::getTrace(int32_t index)
{
    if (index == -1)
        return new NullTrace();
    if (index < 0 || index >= getRecordCount())
        throw Bug("Invalid argument in call to MemoryTraceStore::getTrace");
    auto* trace = new MTSTrace();
    base::Pointer<Trace> result(trace);
    // Stops at the root without adding its edges: in a chain of records 0, 1, 2 with root 0, index
    // 2 gives the edges of 1, then 2.
    for (int32_t i = index; records[i].parent != -1; i = records[i].parent)
        trace->pushFront(records[i].edges);
    trace->reset();
    return result;
}

const MemoryTraceStore::Record& MemoryTraceStore::at(int32_t index) const
{
    if (index < 0 || index >= getRecordCount())
        throw Bug("Invalid argument in call to MemoryTraceStore::at");
    return records[size_t(index)];
}

base::Pointer<Trace> MemoryTraceStore::createTrace(int32_t from, int32_t to)
{
    const int32_t count = getRecordCount();
    if (from == to || to < 0 || from < 0 || from >= count || to >= count)
        return new NullTrace();
    auto* trace = new MTSTrace();
    base::Pointer<Trace> result(trace);
    for (int32_t i = to; i != from; i = records[i].parent) {
        // Reaching a root here means from is not an ancestor of to; result already holds the
        // trace, so the throw does not leak it.
        if (records[i].parent == -1)
            throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        trace->pushFront(records[i].edges);
    }
    trace->reset();
    return result;
}

pipeline::Connectable* TraceStoreFilter::newInstance(const FilterConfiguration*)
{
    return new TraceStoreFilter();
}

void TraceStoreFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::TRACESTORE)
        store = static_cast<TraceStore*>(const_cast<void*>(value));
}

bool TraceStoreFilter::tryPut(Successor* successor)
{
    StateHolder state(successor->state);
    // The state still carries its parent's record index at this point, so it must be read before
    // setTraceIndex overwrites it.
    const int32_t record = store->push(ConstEdgeArray::intern(successor->edges), state->getTraceIndex());
    state->setTraceIndex(record);
    state.take();  // goes on with the successor
    const bool answer = sink->tryPut(successor);
    if (!answer)
        store->pop();
    return answer;
}
