/*
 * Turns a process's plain edge list into the per-location tables the searches read. Locations and
 * edges are set first, then prepare() runs its passes in a fixed order: the edge lists by location
 * come first, since the loop search, local bounds and active variables all walk them. Bounds and
 * active variables then flow backwards along the edges until nothing changes, and the clock bit
 * arrays are read off the finished bounds. Results land in the Location and Edge objects
 * themselves, so other holders of those pointers see them.
 */
#include "model/process.h"

#include <ostream>

#include "model/channel.h"
#include "model/errors.h"
#include "model/extrapolation_info.h"
#include "model/system.h"

Process::Process(size_t locationCount, std::string name)
    : locations(locationCount, nullptr), outgoing(locationCount), incoming(locationCount), name(std::move(name))
{
}

Process::~Process() = default;

void Process::setLocation(size_t number, Location* location)
{
    // A null location is accepted and leaves the slot unset; the loops over locations skip such
    // slots.
    if (number >= locations.size()) throw Bug("Location number out of range");
    locations[number] = location;
    Location::edited();  // summaries over the processes' locations are out of date
}

namespace {

void addAll(VariableSet& into, const VariableSet& from) { into.insert(from.begin(), from.end()); }

} // namespace

void Process::prepare(System& system)
{
    const uint32_t channelCount = ChannelInfo::count();
    for (Location* location : locations) {
        if (!location) continue;
        location->channels.reset(channelCount);
        location->urgentChannels.reset(channelCount);
    }

    for (const base::Pointer<Edge>& edge : edges) {
        edge->process = this;
        edge->outranking = system.mayOutrank(*edge);
        Location* source = edge->getSource();
        Location* target = edge->getTarget();
        // Appends without clearing, so a second prepare() would list each edge twice. A location
        // number outside the table makes at() throw.
        outgoing.at(static_cast<size_t>(source->getNumber())).push_back(edge);
        incoming.at(static_cast<size_t>(target->getNumber())).push_back(edge);
        bool someUrgent = false;
        bool someBroadcast = false;
        for (int32_t v : edge->getChannelValues()) {
            // The sign gives the direction: -3 receives on channel 3, 3 sends on it. Zero and
            // numbers above the channel count are skipped.
            const int32_t c = v < 0 ? -v : v;
            if (c == 0 || static_cast<uint32_t>(c) > channelCount) continue;
            const ChannelInfo& channel = ChannelInfo::get(c);
            someUrgent |= channel.urgent;
            someBroadcast |= channel.broadcast;
            // Broadcast channels stay out of the channel sets, but their urgency has already been
            // noted for the edge lists below.
            if (channel.broadcast) continue;
            (v < 0 ? source->channels.receive : source->channels.send).add(c);
            if (channel.urgent) (v < 0 ? source->urgentChannels.receive : source->urgentChannels.send).add(c);
        }
        if (someUrgent) {
            if (someBroadcast) {
                const std::set<int32_t>& values = edge->getChannelValues();
                // The set is ordered, so a positive first value means no receive among them: {2,
                // 5} is listed, {-2, 5} is not.
                if (!values.empty() && *values.begin() > 0) source->urgentBroadcastEdges.push_back(edge);
            } else {
                source->urgentEdges.push_back(edge);
            }
        }
    }

    markLoopEntries();

    for (size_t n = 0; n < locations.size(); ++n) {
        Location* location = locations[n];
        if (!location) continue;
        ExtrapolationInfo local;
        location->accept(local);
        for (const base::Pointer<Edge>& edge : outgoing[n]) edge->accept(local);
        location->bounds.merge(local);
    }

    // Bounds of a target also matter at the source unless the edge writes the clock. With edges A
    // to B, then B to C, and x bounded by 5 in C, round one raises B, round two raises A, and
    // round three changes nothing and ends the loop. Merging only takes maxima and adds diagonals,
    // so cycles settle too.
    for (bool changed = true; changed;) {
        changed = false;
        for (const base::Pointer<Edge>& edge : edges) {
            std::set<uint32_t> reset = system.selectClocks(edge->getWrittenVariables());
            changed |= edge->getSource()->bounds.merge(edge->getTarget()->bounds, reset);
        }
    }

    // Adds to the invariant's reads, which setInvariant has already put in the set.
    for (size_t n = 0; n < locations.size(); ++n)
        if (locations[n])
            for (const base::Pointer<Edge>& edge : outgoing[n])
                addAll(locations[n]->activeVariables, edge->getReadVariables());
    for (bool changed = true; changed;) {
        changed = false;
        for (const base::Pointer<Edge>& edge : edges) {
            const VariableSet written = edge->getWrittenVariables();
            VariableSet& active = edge->getSource()->activeVariables;
            // On a self-loop this walks the set it inserts into, but every v is already present,
            // so the set does not change during the walk.
            for (uint32_t v : edge->getTarget()->activeVariables)
                if (!written.count(v) && active.insert(v).second) changed = true;
        }
    }

    const uint32_t clockCount = system.getClockCount();
    const size_t words = (clockCount + 31) / 32;
    for (Location* location : locations) {
        if (!location) continue;
        location->activeClocks.assign(words, 0u);
        for (uint32_t i = 0; i < clockCount; ++i) {
            int32_t lower = location->bounds.getLowerBound(i);
            int32_t upper = location->bounds.getUpperBound(i);
            // One bound above minus infinity is enough to make a clock active. Clock 37 sets bit 5
            // of word 1.
            if ((lower > upper ? lower : upper) >= ExtrapolationInfo::MINUS_INFINITY + 1)
                location->activeClocks[i >> 5] |= 1u << (i & 31);
        }
    }

    for (const base::Pointer<Edge>& edge : edges) {
        edge->clocks.assign(words, 0u);
        // Takes possible writes, so a clock the edge may write is marked even when it is never
        // read.
        for (const VariableSet& set : {edge->getReadVariables(), edge->getPossibleWrites()})
            for (uint32_t c : system.selectClocks(set))
                if (c < clockCount) edge->clocks[c >> 5] |= 1u << (c & 31);
    }
}

void Process::markLoopEntries()
{
    // Depth-first search from the initial location over the outgoing edges in
    // list order; kept on an explicit stack so long chains cannot overflow the
    // call stack.
    if (!initial) return;
    // ON_STACK marks locations on the current path, DONE those whose edges are all followed.
    enum Colour : uint8_t { UNVISITED, ON_STACK, DONE };
    std::vector<Colour> colour(locations.size(), UNVISITED);
    std::vector<std::pair<size_t, size_t>> stack;  // (location number, next outgoing edge)
    const size_t start = static_cast<size_t>(initial->getNumber());
    colour[start] = ON_STACK;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
        auto& [number, next] = stack.back();
        if (next == outgoing[number].size()) {
            colour[number] = DONE;
            stack.pop_back();
            continue;
        }
        // The edge index advances before any push, since growing the stack may invalidate the
        // references into it; the next round fetches them again.
        Location* target = outgoing[number][next++]->getTarget();
        const size_t t = static_cast<size_t>(target->getNumber());
        // An edge back to the current path closes a loop, self-loops included. A DONE target is
        // merely reached again and gets no mark.
        if (colour[t] == ON_STACK) {
            target->loopEntry = true;
        } else if (colour[t] == UNVISITED) {
            colour[t] = ON_STACK;
            stack.emplace_back(t, 0);
        }
    }
}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* location : locations)
        if (location) location->accept(visitor);
    for (const base::Pointer<Edge>& edge : edges) edge->accept(visitor);
    visitor.visitProcess(this);
}

void Process::print(std::ostream& out) const
{
    out << "Process: " << name << "\n";
    // Counts slots, so unset locations are included here though skipped below.
    out << "  Process with " << locations.size() << " states.\n";
    out << "States:\n";
    for (const Location* location : locations) {
        if (!location) continue;
        if (location->isLoopEntry())
            out << "  +" << location->getName() << "+ ";
        else
            out << "  " << location->getName() << ' ';
        location->printInvariant(out);
        out << '\n';
    }
    out << "Edges: \n";
    for (const base::Pointer<Edge>& edge : edges) {
        out << "  ";
        edge->printIndented(out, 0);
        out << '\n';
    }
    out << '\n';
}
