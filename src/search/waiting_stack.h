// WaitingStack: the last-in, first-out buffer between the transition
// enumeration and the depth-first loop of the liveness search.
#pragma once

#include <deque>

#include "pipeline/connectable.h"
#include "search/successor.h"

/// A stack of successor records. It does not own the states of the records
/// it holds: they stay their putters' until taken out.
class WaitingStack : public pipeline::Buffer<Successor, Successor> {
public:
    WaitingStack() = default;

    /// Pushes the record with its edges interned and no blocking condition; a
    /// record without edges (the end of an enumeration) is not stored. Always true.
    bool tryPut(Successor* successor) override;
    /// Moves the newest record into out; false (out untouched) when empty.
    bool tryGet(Successor* out) override;
    unsigned getSize() override { return static_cast<unsigned>(records.size()); }
    /// Forgets every record; the states are not released.
    void clear() { records.clear(); }

private:
    std::deque<Successor> records;
};
