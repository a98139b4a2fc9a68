// The roots of every pipeline stage: Connectable (configuration and run
// bracketing), Sink and Source (the receiving and handing-out sides),
// Generator (the sending side) and Buffer (a sink that is also a source).
#pragma once

#include <memory>

#include "pipeline/property_keys.h"

namespace pipeline {

/// A pipeline stage. Configured by setProperty, then bracketed by prepare and
/// unprepare around a run; the defaults do nothing.
class Connectable {
public:
    virtual ~Connectable() = default;
    /// Called after wiring and configuration, before the first item.
    virtual void prepare() {}
    /// Called after a run.
    virtual void unprepare() {}
    /// Handles a setting identified by key (compared by address); a stage
    /// ignores every key it does not handle. The meaning of value is fixed per key.
    virtual void setProperty(const PropertyKey* key, const void* value) {}
};

/// The receiving side of a stage over items of type T.
template <typename T>
class Sink : public virtual Connectable {
public:
    /// Offers one item owned by the caller; true means accepted (go on),
    /// false rejected or stop. What passes to the receiver is fixed by T.
    virtual bool tryPut(T* item) = 0;
};

/// The handing-out side of a stage over items of type T.
template <typename T>
class Source : public virtual Connectable {
public:
    /// Hands the next item out through out (a buffer removes it) and answers
    /// true, or answers false when none is left.
    virtual bool tryGet(T* out) = 0;
};

/// The sending side of a stage over items of type T. It may own one
/// auxiliary element (an adapter installed as the sink of this stage),
/// destroyed with the generator.
template <typename T>
class Generator {
public:
    Generator() = default;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() = default;

    /// Connects the downstream sink (not owned).
    virtual void setSink(Sink<T>* sink) = 0;

    /// Takes ownership of element (may be null), destroying the earlier one.
    void setAuxiliary(Connectable* element) { auxiliary.reset(element); }

private:
    std::unique_ptr<Connectable> auxiliary;
};

/// A sink of S that hands its items out as T.
template <typename S, typename T>
class Buffer : public Sink<S>, public Source<T> {
public:
    /// The number of buffered items.
    virtual unsigned getSize() = 0;
};

}  // namespace pipeline
