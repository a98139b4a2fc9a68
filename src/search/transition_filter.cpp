/*
 * Turns one symbolic state into a stream of candidate transitions. prepare() gives each channel
 * and direction a segment of one shared slot array, sized for the worst case, and a flat array of
 * the edges each location can offer. tryPut() then scans the current locations once, sends
 * internal edges on immediately, collects synchronising edges in the segments and afterwards
 * combines them channel by channel. All records of one state share one Successor and one edge
 * buffer, so a sink has to copy what it keeps. Changes to the system's locations, edges or
 * channels need a new prepare().
 */
#include "search/transition_filter.h"

#include <algorithm>
#include <sstream>

#include "base/exceptions.h"
#include "model/channel.h"
#include "model/edge.h"
#include "model/errors.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"

pipeline::Connectable* TransitionFilter::newInstance(const FilterConfiguration*)
{
    return new TransitionFilter;
}

void TransitionFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SYSTEM)
        system = static_cast<System*>(const_cast<void*>(value));
    else if (key == &pipeline::key::TURN_ACTION)
        turnAction = value;
}

void TransitionFilter::prepare()
{
    if (!system)
        throw Bug("TransitionFilter prepared without a system");
    processCount = static_cast<uint32_t>(system->getProcessCount());
    channelCount = ChannelInfo::count();
    maxReceivers = 0;
    const uint32_t k = channelCount;

    // Per process, the most edges one location has on each channel and
    // direction: a process only offers the edges of its current location.
    std::vector<uint32_t> sendTotal(k + 1, 0), recvTotal(k + 1, 0);
    std::vector<uint32_t> sendMax(k + 1), recvMax(k + 1), sendHere(k + 1), recvHere(k + 1);
    for (uint32_t p = 0; p < processCount; ++p) {
        Process* process = system->getProcess(p);
        // The maxima restart for each process because a process is in one location at a time,
        // while the edges of different processes can be on offer together.
        std::fill(sendMax.begin(), sendMax.end(), 0);
        std::fill(recvMax.begin(), recvMax.end(), 0);
        for (size_t number = 0; number < process->getLocationCount(); ++number) {
            std::fill(sendHere.begin(), sendHere.end(), 0);
            std::fill(recvHere.begin(), recvHere.end(), 0);
            for (const base::Pointer<Edge>& edge : process->getOutgoing(number))
                for (int32_t v : edge->getChannelValues()) {
                    // An edge counts once for each of its channel values, so one with a varying
                    // synchronisation reserves room on every channel it may name. Widening before
                    // the negation keeps INT32_MIN defined.
                    if (v > 0 && uint32_t(v) <= k)
                        ++sendHere[v];
                    else if (v < 0 && uint32_t(-int64_t(v)) <= k)
                        ++recvHere[-v];
                }
            for (uint32_t h = 1; h <= k; ++h) {
                sendMax[h] = std::max(sendMax[h], sendHere[h]);
                recvMax[h] = std::max(recvMax[h], recvHere[h]);
                // The most receiving edges any location has on one channel; this becomes the row
                // width of table.
                maxReceivers = std::max(maxReceivers, recvHere[h]);
            }
        }
        // Maxima add up over processes: if one process has locations with 2 and 3 receivers on a
        // channel and another process has 1, the channel gets 3 + 1 = 4 slots.
        for (uint32_t h = 1; h <= k; ++h) {
            sendTotal[h] += sendMax[h];
            recvTotal[h] += recvMax[h];
        }
    }

    // Segment c of a direction runs from start[c] to start[c + 1].
    senderStart.assign(k + 2, 0);
    receiverStart.assign(k + 2, 0);
    uint32_t at = 0;
    // With k = 2, sendTotal 2 and 1, and recvTotal 1 and 3, senderStart[1..3] becomes 0, 2, 3,
    // receiverStart[1..3] becomes 3, 4, 7, and slots holds 7 entries.
    for (uint32_t c = 1; c <= k; ++c) {
        senderStart[c] = at;
        at += sendTotal[c];
    }
    senderStart[k + 1] = at;
    for (uint32_t c = 1; c <= k; ++c) {
        receiverStart[c] = at;
        at += recvTotal[c];
    }
    receiverStart[k + 1] = at;
    slots.assign(at, nullptr);

    // The offers of each location, in the order of its outgoing edges.
    const size_t locationCount = system->getLocationTable().size();
    offers.clear();
    offerRanges.assign(locationCount, {0, 0});
    for (uint32_t p = 0; p < processCount; ++p) {
        const Process* process = system->getProcess(p);
        for (const Location* location : process->getLocations()) {
            if (location == nullptr)
                continue;
            const size_t id = size_t(location->getId());
            // Ranges are indices because offers may reallocate while it grows; pointers into it
            // are taken only during enumeration, when it no longer changes.
            offerRanges[id].first = uint32_t(offers.size());
            // An edge whose guard is constantly false is never offered.
            for (const base::Pointer<Edge>& edge : process->getOutgoing(size_t(location->getNumber())))
                if (edge->getConstantGuard() != 0)
                    offers.push_back({edge.get(), process, edge->getConstantSync(),
                                      edge->getConstantGuard() == Edge::VARIES, !edge->hasConstantSync()});
            offerRanges[id].second = uint32_t(offers.size());
        }
    }
    senderEnd = senderStart;
    receiverEnd = receiverStart;
    // Ids run up to k inclusive, hence the extra word: k = 64 needs bit 0 of word 1.
    touched.assign(k / 64 + 1, 0);
    // A broadcast takes at most one edge per process plus the closing null; enumerate() writes
    // entries 0 to 2 even for fewer processes.
    edgeBuffer.assign(std::max<uint32_t>(processCount + 1, 3), nullptr);

    broadcast.assign(k + 1, false);
    for (uint32_t c = 1; c <= k; ++c)
        broadcast[c] = ChannelInfo::get(int32_t(c)).broadcast;
    counts.assign(processCount, 0);
    table.assign(size_t(processCount) * maxReceivers, nullptr);
}

// Called when an evaluated synchronisation names no channel or finds its segment or table row
// full. Throwing before the write keeps it inside the arrays that prepare() sized.
void TransitionFilter::badSynchronisation(int32_t v) const
{
    std::ostringstream message;
    message << "Synchronisation value " << v << " outside the edge's channel values";
    throw Bug(message.str());
}

bool TransitionFilter::tryPut(SymbolicState* state)
{
    Successor record(state, edgeBuffer.data());
    try {
        enumerate(state, record);
    } catch (...) {
        SymbolicState::release(state);
        throw;
    }
    // The final record hands the state over.
    edgeBuffer[0] = nullptr;
    // Set again because sinks receive the record by non-const pointer and may have changed its
    // fields.
    record.edges = edgeBuffer.data();
    record.state = state;
    // This call stays outside the try block: the sink now has the state, and releasing it here as
    // well would give it back twice.
    return sink->tryPut(&record);
}

void TransitionFilter::enumerate(SymbolicState* state, Successor& record)
{
    Edge** buffer = edgeBuffer.data();
    // These nulls close the edge array after one internal edge or after a binary pair.
    buffer[1] = buffer[2] = nullptr;
    // Empty the segments the last enumeration used (it may have ended on an
    // exception): a state offers few channels of many.
    forEachTouched([this](uint32_t c) {
        senderEnd[c] = senderStart[c];
        receiverEnd[c] = receiverStart[c];
    });
    std::fill(touched.begin(), touched.end(), 0);
    const int32_t k = int32_t(channelCount);
    // Channel 70, for example, sets bit 6 of word 1.
    auto touch = [this](uint32_t c) { touched[c >> 6] |= uint64_t(1) << (c & 63); };
    // While this holds, a transition goes out only if at least one of its edges leaves a committed
    // location; internal edges, pairs and broadcasts each test it in their own place.
    const bool committed = state->hasCommitted(-1);

    // Internal edges go out during the scan; synchronising edges are collected.
    const Offer* const offered = offers.data();
    const int32_t* ids = state->getLocationIds();
    for (uint32_t p = 0; p < processCount; ++p) {
        // Going through uint32_t turns a negative id into a large index, which the range check
        // below then catches.
        const size_t id = size_t(uint32_t(ids[p]));
        if (id >= offerRanges.size())
            throw Bug("A location created after the transitions were prepared");
        const auto [first, last] = offerRanges[id];
        for (const Offer* o = offered + first, *end = offered + last; o != end; ++o) {
            Edge* e = o->edge;
            if (o->guardVaries && !e->evalGuard(state))
                continue;
            const int32_t v = o->syncVaries ? e->evalSync(state) : o->sync;
            if (!acceptsChannel(v))
                continue;
            if (v < 0) {
                // The range test comes first so that both indices are valid. For v = -3 the
                // segment is that of channel 3, and it is full when its end reaches
                // receiverStart[4].
                if (v < -k || receiverEnd[-v] == receiverStart[1 - v])
                    badSynchronisation(v);
                // A segment filled without its bit set would not be emptied by the next
                // enumeration.
                touch(uint32_t(-v));
                slots[receiverEnd[-v]++] = o;
            } else if (v > 0) {
                if (v > k || senderEnd[v] == senderStart[v + 1])
                    badSynchronisation(v);
                touch(uint32_t(v));
                slots[senderEnd[v]++] = o;
            } else if (!committed || e->getSource()->isCommitted()) {
                buffer[0] = e;
                record.state = state;
                record.edges = buffer;
                sink->tryPut(&record);
            }
        }
    }

    // Channels in increasing order, as a scan of all of them would meet them.
    forEachTouched([&](uint32_t c) {
        // A channel touched by receivers alone yields nothing, whereas a broadcast sender without
        // receivers still makes a transition.
        if (senderEnd[c] == senderStart[c])
            return;
        if (broadcast[c]) {
            putBroadcasts(state, record, c, committed);
            return;
        }
        for (uint32_t si = senderStart[c]; si < senderEnd[c]; ++si) {
            const Offer* s = slots[si];
            buffer[0] = s->edge;
            for (uint32_t ri = receiverStart[c]; ri < receiverEnd[c]; ++ri) {
                const Offer* r = slots[ri];
                // A process cannot synchronise with itself.
                if (r->process == s->process)
                    continue;
                if (committed && !s->edge->getSource()->isCommitted() && !r->edge->getSource()->isCommitted())
                    continue;
                buffer[1] = r->edge;
                record.state = state;
                record.edges = buffer;
                sink->tryPut(&record);
            }
        }
        buffer[1] = nullptr;
    });
}

// Groups the enabled receivers of each sender by process, one table row per process, and puts one
// record for every way of picking one edge from each non-empty row. With no receivers the single
// record holds just the sender.
void TransitionFilter::putBroadcasts(SymbolicState* state, Successor& record, uint32_t channel, bool committed)
{
    Edge** buffer = edgeBuffer.data();
    for (uint32_t si = senderStart[channel]; si < senderEnd[channel]; ++si) {
        Edge* s = slots[si]->edge;
        const Process* sender = s->getProcess();
        std::fill(counts.begin(), counts.end(), 0);
        bool anyCommitted = s->getSource()->isCommitted();
        for (uint32_t ri = receiverStart[channel]; ri < receiverEnd[channel]; ++ri) {
            Edge* r = slots[ri]->edge;
            if (r->getProcess() == sender)
                continue;
            const uint32_t q = uint32_t(r->getProcess()->getIndex());
            if (counts[q] == maxReceivers)
                badSynchronisation(-int32_t(channel));
            table[size_t(q) * maxReceivers + counts[q]++] = r;
            // Edges in one row leave the same current location, and every non-empty row takes part
            // in each combination, so one answer holds for all combinations of this sender.
            anyCommitted = anyCommitted || r->getSource()->isCommitted();
        }
        if (committed && !anyCommitted)
            continue;

        uint64_t combinations = 1;
        for (uint32_t q = 0; q < processCount; ++q)
            if (counts[q] > 0) {
                // Checking after each factor keeps the 64-bit product from wrapping and lets the
                // loop below count in 32 bits.
                combinations *= counts[q];
                if (combinations > UINT32_MAX) {
                    std::ostringstream text;
                    state->print(text);
                    throw SuccessorException(text.str().c_str(), ChannelInfo::get(int32_t(channel)).name.c_str(),
                                             "$Combinatorial_explosion_caused_overflow");
                }
            }

        // The receiver of the lowest-indexed process changes fastest.
        buffer[0] = s;
        // Reads n as a mixed-radix number with one digit per non-empty row. With 2 receivers in
        // process 0 and 3 in process 2, n = 5 gives 5 % 2 = 1, then 2 % 3 = 2: the second edge of
        // process 0 and the third of process 2.
        for (uint32_t n = 0; n < uint32_t(combinations); ++n) {
            uint32_t t = n;
            uint32_t w = 1;
            for (uint32_t q = 0; q < processCount; ++q)
                if (counts[q] > 0) {
                    buffer[w++] = table[size_t(q) * maxReceivers + t % counts[q]];
                    t /= counts[q];
                }
            buffer[w] = nullptr;
            record.state = state;
            record.edges = buffer;
            sink->tryPut(&record);
        }
    }
    // Without this, a binary pair on a later channel would carry leftover broadcast edges from
    // entry 2 on.
    buffer[1] = buffer[2] = nullptr;
}
