// TransitionFilter: enumerates the discrete transitions enabled in a symbolic
// state (internal edges, binary pairs and broadcast combinations, under the
// committed-location rule) as Successor records, testing only data guards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "pipeline/filter.h"
#include "search/successor.h"

class Edge;
class FilterConfiguration;
class SymbolicState;
class System;

/// Takes a state and puts one record per enabled transition, then a final
/// record with an empty edge array that hands the state over. Every record
/// before the final one only lends the state and its edge array for the call.
class TransitionFilter : public pipeline::AbstractFilter<SymbolicState, Successor> {
public:
    /// A filter without system, tables or sink (the registry's factory).
    static pipeline::Connectable* newInstance(const FilterConfiguration* registry);

    /// "verifier:SYSTEM" replaces the held system; "verifier:TURN_ACTION" is stored.
    void setProperty(const pipeline::PropertyKey* key, const void* value) override;
    /// Builds the edge tables from the system; needs "verifier:SYSTEM" first.
    void prepare() override;
    /// Enumerates the transitions of state (which it takes over) and answers
    /// the sink's answer to the final record. On an exception before the final
    /// put the state goes back to its pool.
    bool tryPut(SymbolicState* state) override;

    /// Whether edges with synchronisation value v take part; always true here.
    virtual bool acceptsChannel(int32_t v) { return true; }

private:
    void enumerate(SymbolicState* state, Successor& record);
    void putBroadcasts(SymbolicState* state, Successor& record, uint32_t channel, bool committed);
    [[noreturn]] void badSynchronisation(int32_t v) const;
    /// Calls f on every channel id of touched, in increasing order.
    template <typename F>
    void forEachTouched(F f) const
    {
        for (size_t w = 0; w < touched.size(); ++w)
            for (uint64_t bits = touched[w]; bits != 0; bits &= bits - 1)
                f(uint32_t(w * 64 + uint32_t(__builtin_ctzll(bits))));
    }

    /// An outgoing edge as the enumeration reads it: what decides whether it
    /// is offered, copied from the edge so that the scan stays in one array.
    /// Edges with a constantly false guard have none.
    struct Offer {
        Edge* edge;
        const Process* process;
        int32_t sync;      // the constant sync value, unless syncVaries
        bool guardVaries;  // else the guard is constantly true
        bool syncVaries;
    };

    base::Pointer<System> system;
    uint32_t processCount = 0;
    uint32_t channelCount = 0;
    uint32_t maxReceivers = 0;
    std::vector<Offer> offers;          // the outgoing edges of each location, by location id
    std::vector<std::pair<uint32_t, uint32_t>> offerRanges;  // per location id: its offers
    std::vector<const Offer*> slots;    // sender segments, then receiver segments
    std::vector<uint32_t> senderStart;  // per channel id 1..K (entry 0 unused), plus the end
    std::vector<uint32_t> senderEnd;
    std::vector<uint32_t> receiverStart;
    std::vector<uint32_t> receiverEnd;
    std::vector<uint64_t> touched;      // bit per channel id whose segments may not be empty
    std::vector<Edge*> edgeBuffer;      // the edge array of every record
    std::vector<bool> broadcast;        // per channel id
    std::vector<uint32_t> counts;       // broadcast receivers per process
    std::vector<Edge*> table;           // processCount rows of maxReceivers
    const void* turnAction = nullptr;
};
