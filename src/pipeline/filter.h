// Filters: stages that receive one item type and send another. AbstractFilter
// keeps one downstream sink; CompoundFilter owns the member stages it builds;
// ObservableFilter reports each item to an observer; While offers an item to
// several sinks; FunctionToSinkAdapter makes a function object a sink.
#pragma once

#include <utility>
#include <vector>

#include "pipeline/connectable.h"
#include "pipeline/connectable_collection.h"

namespace pipeline {

/// A stage that receives S and produces T.
template <typename S, typename T>
class Filter : public Sink<S>, public Generator<T> {};

/// A filter with one downstream sink (not owned, null until setSink).
template <typename S, typename T>
class AbstractFilter : public Filter<S, T> {
public:
    /// Replaces the downstream sink.
    void setSink(Sink<T>* sink) override { this->sink = sink; }

protected:
    Sink<T>* sink = nullptr;
};

/// A filter built from member stages that it owns. prepare, unprepare and
/// setProperty reach every member (newest first) and do nothing else.
template <typename S, typename T>
class CompoundFilter : public AbstractFilter<S, T> {
public:
    void prepare() override { members.prepare(); }
    void unprepare() override { members.unprepare(); }
    void setProperty(const PropertyKey* key, const void* value) override { members.setProperty(key, value); }

protected:
    /// Takes ownership of stage (ignored when null) and answers it.
    template <typename U>
    U* own(U* stage)
    {
        members.add(stage);
        return stage;
    }

    ConnectableCollection members;
};

/// A pass-through filter whose observer sees each item before it goes on
/// and the sink's answer after.
template <typename T>
class ObservableFilter : public AbstractFilter<T, T> {
public:
    /// The hooks of an observable filter.
    class Observer {
    public:
        virtual ~Observer() = default;
        /// Called before the item goes on; false drops it (the filter answers false).
        virtual bool notifyBefore(T* item) { return true; }
        /// Called with the sink's answer; its result is the filter's answer.
        virtual bool notifyAfter(bool answer) { return answer; }
    };

    /// observer is borrowed and may be null (then the filter only passes items on).
    explicit ObservableFilter(Observer* observer) : observer(observer) {}

    /// Passes the item on between the observer's two hooks; expects a sink.
    bool tryPut(T* item) override
    {
        if (observer == nullptr)
            return this->sink->tryPut(item);
        if (!observer->notifyBefore(item))
            return false;
        return observer->notifyAfter(this->sink->tryPut(item));
    }


private:
    Observer* observer;
};

/// Links stages one after another from a first generator, skipping the null
/// ones, and keeps the first stage appended as an entry: the point where an
/// item that did not come from the generator joins the chain.
template <typename T>
class StageChain {
public:
    explicit StageChain(Generator<T>* first) : last(first) {}

    /// Sinks the chain into stage (borrowed) unless it is null.
    void append(Filter<T, T>* stage, bool entersHere)
    {
        if (stage == nullptr)
            return;
        last->setSink(stage);
        last = stage;
        if (entersHere && entry == nullptr)
            entry = stage;
    }
    /// Ends the chain in sink, which is the entry when no stage entered.
    void end(Sink<T>* sink)
    {
        last->setSink(sink);
        if (entry == nullptr)
            entry = sink;
    }
    Sink<T>* getEntry() const { return entry; }

private:
    Generator<T>* last;
    Sink<T>* entry = nullptr;
};

/// Offers each item to every sink in the order they were connected, stopping
/// at the first that rejects it. setSink appends; sinks are not owned.
template <typename T>
class While : public Filter<T, T> {
public:
    /// Appends a sink; earlier sinks stay.
    void setSink(Sink<T>* sink) override { sinks.push_back(sink); }
    /// False at the first sink that answers false; true when all accept or there is none.
    bool tryPut(T* item) override
    {
        for (Sink<T>* s : sinks)
            if (!s->tryPut(item))
                return false;
        return true;
    }

private:
    std::vector<Sink<T>*> sinks;
};

/// A sink that answers each item with a function object F (callable with T*,
/// answering bool).
template <typename F, typename T>
class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}
    bool tryPut(T* item) override { return function(item); }

private:
    F function;
};

/// A FunctionToSinkAdapter over T for function, whose type is deduced; owned by the caller.
template <typename T, typename F>
FunctionToSinkAdapter<F, T>* makeFunctionSink(F function)
{
    return new FunctionToSinkAdapter<F, T>(std::move(function));
}

}  // namespace pipeline
