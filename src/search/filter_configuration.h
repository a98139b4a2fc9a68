// FilterConfiguration: the registry that maps lower-case hyphenated stage
// names to factories, so that checkers build their pipelines by name and the
// model checker changes a search by re-registering or aliasing names.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/object.h"
#include "pipeline/connectable.h"

/// A value type: copying copies every entry. Names are compared by their
/// text; an entry may hold no factory, and such a name yields no stage.
class FilterConfiguration : public base::Object {
public:
    /// Makes a new stage without sink, owned by the caller. The registry is
    /// given so that compound stages can build their members by name.
    using Factory = pipeline::Connectable* (*)(const FilterConfiguration* registry);

    /// The default registrations: every stage of the exploration engine, then
    /// the process-wide defaults installed with setDefault.
    FilterConfiguration();

    /// A new stage made by the factory of name, owned by the caller; null when
    /// the name has no entry or its entry no factory.
    pipeline::Connectable* create(std::string_view name) const;
    /// Erases the entry of name, if any.
    void remove(std::string_view name);
    /// Gives name the factory (may be null), inserting the entry when missing.
    void set(std::string_view name, Factory factory);
    /// Makes sure name and target have entries (with no factory when new),
    /// then copies target's current factory into name's entry. A later set of
    /// target does not change name.
    void alias(std::string_view name, std::string_view target);
    /// Whether name has an entry (with or without factory).
    bool contains(std::string_view name) const { return factories.find(name) != factories.end(); }
    /// The factory of name; null when there is none.
    Factory get(std::string_view name) const;

    /// Creates the stage of name and stores it in out when it is a T (the
    /// caller owning it), otherwise destroys what was made and stores null.
    /// Answers out.
    template <typename T>
    T* createObject(T*& out, std::string_view name) const
    {
        pipeline::Connectable* made = create(name);
        out = dynamic_cast<T*>(made);
        if (out == nullptr)
            delete made;
        return out;
    }

    /// Registers factory under name in every registry constructed afterwards,
    /// after the engine's own defaults (replacing the entry of that name).
    /// Layers above the search install their default stages this way
    /// ("tracestore-filter", "reachability-filter").
    static void setDefault(std::string_view name, Factory factory);

private:
    std::map<std::string, Factory, std::less<>> factories;
};
