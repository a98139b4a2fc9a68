// ConnectableCollection: the owning list of stages that compound stages and
// command handlers keep, forwarding configuration and run bracketing to every
// member, newest first.
#pragma once

#include <vector>

#include "pipeline/connectable.h"

namespace pipeline {

/// Owns its members; visits and destroys them from the most recently added
/// to the first one added.
class ConnectableCollection {
public:
    ConnectableCollection() = default;
    ConnectableCollection(const ConnectableCollection&) = delete;
    ConnectableCollection& operator=(const ConnectableCollection&) = delete;
    /// Destroys every member, newest first.
    virtual ~ConnectableCollection();

    /// Takes ownership of stage, now the newest member (the walks below
    /// visit it first); a null stage is ignored.
    void add(Connectable* stage);
    /// Calls the operation on every member, newest first.
    void prepare();
    void unprepare();
    void setProperty(const PropertyKey* key, const void* value);

    size_t size() const { return members.size(); }

private:
    std::vector<Connectable*> members;  // owned; the newest at the back
};

}  // namespace pipeline
