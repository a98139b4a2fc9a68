#include "search/distance.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <queue>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "model/channel.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"

namespace {

constexpr int32_t INFINITE = DistanceCalculator::INFINITE;

/// a + b in 32-bit wrap-around; an overflow (the sum below a) or infinity
/// saturates just below infinity.
int32_t sat(int32_t a, int32_t b)
{
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    return s < a || s == INFINITE ? INFINITE - 1 : s;
}

/// a x b in 32-bit wrap-around.
int32_t times(int32_t a, size_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

bool isBroadcast(int32_t channel)
{
    return channel >= 1 && uint32_t(channel) <= ChannelInfo::count() && ChannelInfo::get(channel).broadcast;
}

std::string channelName(int32_t channel)
{
    return channel >= 1 && uint32_t(channel) <= ChannelInfo::count() ? ChannelInfo::get(channel).name : "";
}

/// Writes the text to path when path names a plain file (created or
/// truncated); anything else is skipped without a word.
void writePlainFile(const char* path, const std::string& text)
{
    // Non-blocking so that a FIFO cannot stall the engine; only regular files are written.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    ::close(fd);
}

}  // namespace

int32_t readDistanceSetting(const char* name, int32_t defaultValue)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
        return defaultValue;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        std::cerr << "Error reading \"" << name << "\" variable" << std::endl;
        std::exit(1);
    }
    return static_cast<int32_t>(value);
}

// ---- DistanceCalculator ----

DistanceCalculator::DistanceCalculator(System* system)
    : edgeCost(readDistanceSetting("VELTAR_DIST_EDGE", 3)),
      processCost(readDistanceSetting("VELTAR_DIST_PROC", 1)),
      processLocationCost(readDistanceSetting("VELTAR_DIST_PROCL", 0)),
      processEdgeCost(readDistanceSetting("VELTAR_DIST_PROCE", 0)),
      analyseClocks(std::getenv("VELTAR_DIST_CLOCKS") != nullptr),
      system(system),
      processCount(int32_t(system->getProcessCount()))
{
    for (const base::Pointer<Process>& p : system->getProcesses())
        for (const base::Pointer<Edge>& e : p->getEdgesConst()) {
            buildIndices(e->getGuard(), e.get());
            if (analyseClocks)
                buildIndices(e->getClockGuard(), e.get());
            buildIndices(e->getSync(), e.get());
            buildIndices(e->getUpdate(), e.get());
        }
    for (size_t id = 0; id < system->getLocationTable().size(); ++id)
        system->getLocationTable().at(id).setReachable(false);
    markReachable();
}

bool DistanceCalculator::analysed(uint32_t v) const
{
    return analyseClocks || dynamic_cast<ClockVariable*>(system->getVariable(v)) == nullptr;
}

void DistanceCalculator::buildIndices(const base::Pointer<Expression>& expression, Edge* edge)
{
    if (expression) {
        for (uint32_t v : expression->getWrites())
            if (v < system->getVariableCount() && analysed(v))
                writers[system->getVariable(v)].insert(edge);
        for (uint32_t v : expression->getReads())
            if (v < system->getVariableCount() && analysed(v))
                readers[system->getVariable(v)].insert(edge);
    }
    for (int32_t g : edge->getChannelValues()) {
        if (g > 0)
            senders[g].insert(edge);
        else if (g < 0)
            receivers[-g].insert(edge);
    }
}

bool DistanceCalculator::canSynchronise(const Edge* edge) const
{
    if (!edge->getSource()->isReachable())
        return false;
    const std::set<int32_t>& values = edge->getChannelValues();
    if (values.empty())
        return true;
    auto partner = [&](const std::map<int32_t, Edges>& table, int32_t channel) {
        auto found = table.find(channel);
        if (found == table.end())
            return false;
        for (const base::Pointer<Edge>& other : found->second)
            if (other->getProcess() != edge->getProcess() && other->getSource()->isReachable())
                return true;
        return false;
    };
    for (int32_t g : values) {
        if (g == 0 || (g > 0 && isBroadcast(g)))
            return true;
        if (g > 0 ? partner(receivers, g) : partner(senders, -g))
            return true;
    }
    return false;
}

void DistanceCalculator::markReachable()
{
    std::deque<Location*> queue;
    std::vector<Edge*> pending;
    for (const base::Pointer<Process>& p : system->getProcesses())
        if (p->getInitialLocation() != nullptr)
            queue.push_back(p->getInitialLocation());
    for (;;) {
        while (!queue.empty()) {
            Location* l = queue.front();
            queue.pop_front();
            if (l->isReachable())
                continue;
            l->setReachable(true);
            Process* p = system->getProcess(size_t(l->getProcess()));
            for (const base::Pointer<Edge>& e : p->getOutgoing(size_t(l->getNumber()))) {
                if (canSynchronise(e.get()))
                    queue.push_back(e->getTarget());
                else
                    pending.push_back(e.get());
            }
        }
        std::vector<Edge*> still;
        for (Edge* e : pending) {
            if (canSynchronise(e))
                queue.push_back(e->getTarget());
            else
                still.push_back(e);
        }
        pending.swap(still);
        if (queue.empty())
            return;
    }
}

void DistanceCalculator::buildGroups()
{
    for (const base::Pointer<Process>& p : system->getProcesses())
        for (const base::Pointer<Edge>& e : p->getEdgesConst()) {
            edgeNumbers.emplace(e.get(), uint32_t(edges.size()));
            edges.push_back(e.get());
        }
    synchronisable.reserve(edges.size());
    for (Edge* e : edges)
        synchronisable.push_back(canSynchronise(e));

    std::map<const void*, uint32_t> lists;  // by the location, writer set or partner set
    firstGroup.reserve(edges.size() + 1);
    for (Edge* edge : edges) {
        firstGroup.push_back(uint32_t(groups.size()));
        Location* source = edge->getSource();
        Process* p = edge->getProcess();
        groups.push_back({memberList(lists, source, p->getIncoming(size_t(source->getNumber()))), Step::within});
        const Expression* reads[] = {edge->getGuard().get(), edge->getClockGuard().get(), edge->getSync().get(),
                                     edge->getUpdate().get(), edge->getTarget()->getInvariant().get()};
        for (const Expression* e : reads) {
            if (e == nullptr)
                continue;
            for (uint32_t cell : e->getReads()) {
                if (cell >= system->getVariableCount() || !analysed(cell))
                    continue;
                auto found = writers.find(system->getVariable(cell));
                if (found != writers.end())
                    groups.push_back({memberList(lists, &found->second, found->second), Step::dependency});
            }
        }
        for (int32_t g : edge->getChannelValues()) {
            const std::map<int32_t, Edges>* partners = nullptr;
            if (g < 0)
                partners = &senders;
            else if (g > 0 && !isBroadcast(g))
                partners = &receivers;
            if (partners == nullptr)
                continue;
            auto found = partners->find(g < 0 ? -g : g);
            if (found != partners->end())
                groups.push_back({memberList(lists, &found->second, found->second), Step::partner});
        }
    }
    firstGroup.push_back(uint32_t(groups.size()));
}

template <typename Members>
uint32_t DistanceCalculator::memberList(std::map<const void*, uint32_t>& lists, const void* key, const Members& members)
{
    auto [at, added] = lists.emplace(key, uint32_t(memberLists.size()));
    if (added) {
        std::vector<uint32_t>& list = memberLists.emplace_back();
        list.reserve(members.size());
        for (const base::Pointer<Edge>& e : members)
            list.push_back(edgeNumbers.at(e.get()));
        // The edges of a set by their place in the model, not in memory, so
        // that every run orders the search alike.
        if constexpr (std::is_same_v<Members, Edges>)
            std::sort(list.begin(), list.end());
    }
    return at->second;
}

int32_t DistanceCalculator::relaxed(Step step, const Process* p, int32_t d) const
{
    if (step == Step::within)
        return sat(d, edgeCost);
    const size_t L = p->getLocationCount();
    const size_t N = p->getEdgesConst().size();
    auto acrossProcesses = [&](int32_t from) {
        return sat(sat(sat(from, processCost), times(processLocationCost, L)), times(processEdgeCost, N));
    };
    const int32_t d2 = acrossProcesses(d);
    return step == Step::partner ? d2 : acrossProcesses(d2);  // a variable dependency costs the process step twice
}

bool DistanceCalculator::computeDistances(Expression* target)
{
    if (firstGroup.empty())  // built on first use: only the guided order and the map need it
        buildGroups();
    LocationTable& locations = system->getLocationTable();
    for (size_t id = 0; id < locations.size(); ++id)
        locations.at(id).setDistance(INFINITE);
    for (Edge* e : edges)
        e->setDistance(INFINITE);
    if (target == nullptr)
        return false;
    // The edges relaxed with distance 1, in order.
    std::vector<uint32_t> roots;
    bool leads = false;
    for (uint32_t cell : target->getReads()) {
        if (cell >= system->getVariableCount())
            continue;
        Variable* v = system->getVariable(cell);
        if (auto* at = dynamic_cast<LocationVariable*>(v)) {
            leads = true;
            const Location* l = at->getLocation();
            for (const base::Pointer<Edge>& e : system->getProcess(size_t(l->getProcess()))->getIncoming(size_t(l->getNumber())))
                roots.push_back(edgeNumbers.at(e.get()));
        } else {
            auto found = writers.find(v);
            if (found == writers.end() || found->second.empty())
                continue;
            leads = true;
            const size_t first = roots.size();
            for (const base::Pointer<Edge>& e : found->second)
                roots.push_back(edgeNumbers.at(e.get()));
            std::sort(roots.begin() + ptrdiff_t(first), roots.end());
        }
    }
    const std::vector<int32_t> distance = leastDistances(roots);
    locationDistances(roots, distance);
    for (size_t e = 0; e < edges.size(); ++e)
        edges[e]->setDistance(distance[e]);
    if (leads)
        return true;
    DeadlockScanner scanner;
    target->accept(scanner);
    return !scanner.found;
}

std::vector<int32_t> DistanceCalculator::leastDistances(const std::vector<uint32_t>& roots) const
{
    // Every relaxation gives at least the distance it starts from (sums
    // saturate below infinity, negative costs give the saturated value), so
    // a Dijkstra search finds the least distances. An edge of process p
    // offers one distance to all members of a group except those of p: the
    // offers reach the group in increasing order, so the first relaxes
    // everyone outside its process, the first from another process the rest,
    // and later ones nothing.
    constexpr int32_t EDGE = -1;           // the process of an edge's event
    constexpr int32_t NOBODY = INT32_MAX;  // the process a group within a process excludes
    constexpr int32_t UNSEEN = -1;
    constexpr int32_t DONE = -2;
    struct Event {
        int32_t d;
        uint32_t item;    // an edge number, or a member list
        int32_t process;  // the offering process of a group event, EDGE for an edge's
        bool operator>(const Event& other) const { return d > other.d; }
    };
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
    std::vector<int32_t> distance(edges.size(), INFINITE);
    std::vector<char> settled(edges.size(), 0);
    std::vector<int32_t> offered(memberLists.size(), UNSEEN);  // the first offering process, or DONE
    auto relax = [&](uint32_t e, int32_t d) {
        if (synchronisable[e] && d < distance[e]) {
            distance[e] = d;
            events.push({d, e, EDGE});
        }
    };
    for (uint32_t e : roots)
        relax(e, 1);
    while (!events.empty()) {
        const Event event = events.top();
        events.pop();
        if (event.process == EDGE) {
            if (settled[event.item] || event.d != distance[event.item])
                continue;
            settled[event.item] = 1;
            Process* p = edges[event.item]->getProcess();
            for (uint32_t g = firstGroup[event.item]; g < firstGroup[event.item + 1]; ++g) {
                const Group& group = groups[g];
                events.push({relaxed(group.step, p, event.d), group.members,
                             group.step == Step::within ? NOBODY : p->getIndex()});
            }
            continue;
        }
        int32_t& first = offered[event.item];
        if (first == DONE || first == event.process)
            continue;
        for (uint32_t e : memberLists[event.item]) {
            const int32_t owner = edges[e]->getProcess()->getIndex();
            if (first == UNSEEN ? owner != event.process : owner == first)
                relax(e, event.d);
        }
        first = first == UNSEEN && event.process != NOBODY ? event.process : DONE;
    }
    return distance;
}

void DistanceCalculator::locationDistances(const std::vector<uint32_t>& roots, const std::vector<int32_t>& distance) const
{
    // The depth-first relaxation sets an edge's final distance only from an
    // edge at its own final distance, since every step adds to the distance;
    // so the final improvements form a depth-first walk over the edges at
    // their least distances, each entered once, in the same order. A location
    // keeps the distance of the last edge leaving it that the walk enters.
    // (Where sums saturate, a saturated distance may come from an edge not yet
    // at its final one, and a location may keep another of its edges'.)
    constexpr int32_t ANY = -1;
    constexpr int32_t NONE = -2;
    // The members of a list that have one distance, in list order: before
    // start all are visited; restriction says which of the others a
    // completed scan left (ANY, those of one process, NONE).
    struct Bucket {
        std::vector<uint32_t> members;
        size_t start = 0;
        int32_t restriction = ANY;
    };
    std::vector<std::unordered_map<int32_t, Bucket>> buckets(memberLists.size());  // of each list, by distance
    std::vector<char> bucketed(memberLists.size(), 0);
    std::vector<char> visited(edges.size(), 0);
    struct Frame {
        uint32_t edge;
        uint32_t group;            // the group being scanned, or the next one
        Bucket* bucket = nullptr;  // of the group being scanned
        size_t at = 0;
        int32_t exclude = -1;      // the edge's process for groups across processes
    };
    std::vector<Frame> stack;
    auto enter = [&](uint32_t e) {
        visited[e] = 1;
        edges[e]->getSource()->setDistance(distance[e]);
        stack.push_back({e, firstGroup[e]});
    };
    auto bucketOf = [&](uint32_t list, int32_t d) -> Bucket* {
        if (!bucketed[list]) {
            bucketed[list] = 1;
            for (uint32_t e : memberLists[list])
                if (distance[e] != INFINITE)
                    buckets[list][distance[e]].members.push_back(e);
        }
        auto found = buckets[list].find(d);
        return found == buckets[list].end() ? nullptr : &found->second;
    };
    for (uint32_t root : roots) {
        if (visited[root] || distance[root] != 1)
            continue;
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.bucket == nullptr) {
                if (top.group == firstGroup[top.edge + 1]) {
                    stack.pop_back();
                    continue;
                }
                const Group& group = groups[top.group];
                Process* p = edges[top.edge]->getProcess();
                Bucket* bucket = bucketOf(group.members, relaxed(group.step, p, distance[top.edge]));
                top.exclude = group.step == Step::within ? -1 : p->getIndex();
                if (bucket == nullptr || bucket->restriction == NONE ||
                    (top.exclude >= 0 && bucket->restriction == top.exclude)) {
                    ++top.group;
                    continue;
                }
                top.bucket = bucket;
                top.at = bucket->start;
            }
            Bucket& bucket = *top.bucket;
            size_t i = std::max(top.at, bucket.start);
            for (; i < bucket.members.size(); ++i) {
                const uint32_t e = bucket.members[i];
                if (visited[e]) {
                    if (i == bucket.start)
                        ++bucket.start;
                } else if (top.exclude < 0 || edges[e]->getProcess()->getIndex() != top.exclude) {
                    break;
                }
            }
            if (i == bucket.members.size()) {
                // Every member left is of the excluded process, or none is left.
                if (top.exclude < 0 || (bucket.restriction != ANY && bucket.restriction != top.exclude))
                    bucket.restriction = NONE;
                else
                    bucket.restriction = top.exclude;
                top.bucket = nullptr;
                ++top.group;
                continue;
            }
            top.at = i + 1;
            enter(bucket.members[i]);  // grows the stack: top is not used after this
        }
    }
}

bool DistanceCalculator::isLocalTo(Variable* variable, int32_t process) const
{
    auto w = writers.find(variable);
    if (w == writers.end() || w->second.empty())
        return true;
    for (const base::Pointer<Edge>& e : w->second)
        if (e->getProcess()->getIndex() != process)
            return false;
    auto r = readers.find(variable);
    if (r != readers.end())
        for (const base::Pointer<Edge>& e : r->second)
            if (e->getProcess()->getIndex() != process)
                return false;
    return true;
}

void DistanceCalculator::writeMap(std::ostream& out) const
{
    struct ProcIO {
        int32_t smallest = INFINITE;
        int32_t largest = INT32_MIN;
        std::set<uint32_t> reads;   // variable indices
        std::set<uint32_t> writes;
        std::set<int32_t> received;
        std::set<int32_t> sent;
    };
    std::vector<ProcIO> io(system->getProcessCount());
    std::set<uint32_t> variables;
    std::set<int32_t> channels;
    std::vector<Process*> irrelevant;
    for (size_t p = 0; p < system->getProcessCount(); ++p) {
        Process* process = system->getProcess(p);
        ProcIO& record = io[p];
        for (const base::Pointer<Edge>& e : process->getEdgesConst()) {
            for (uint32_t v : e->getReadVariables())
                if (v < system->getVariableCount() && !isLocalTo(system->getVariable(v), process->getIndex()))
                    record.reads.insert(v);
            for (uint32_t v : e->getWrittenVariables())
                if (v < system->getVariableCount() && !isLocalTo(system->getVariable(v), process->getIndex()))
                    record.writes.insert(v);
            for (int32_t g : e->getChannelValues()) {
                if (g > 0)
                    record.sent.insert(g);
                else if (g < 0 && senders.count(-g) != 0 && !senders.at(-g).empty())
                    record.received.insert(-g);
            }
            record.smallest = std::min(record.smallest, e->getDistance());
            record.largest = std::max(record.largest, e->getDistance());
        }
        if (record.smallest == INFINITE) {
            irrelevant.push_back(process);
            continue;
        }
        variables.insert(record.reads.begin(), record.reads.end());
        variables.insert(record.writes.begin(), record.writes.end());
        channels.insert(record.sent.begin(), record.sent.end());
        channels.insert(record.received.begin(), record.received.end());
    }

    out << "digraph distances {\n"
        << "  params[shape=box,label=\""
        << "Edge distance       = " << edgeCost << "\\nProcess distance   = " << processCost
        << "\\nProcess L distance = " << processLocationCost << "\\nProcess E distance = " << processEdgeCost
        << "\\nAnalysing clocks   : " << (analyseClocks ? 1 : 0);
    if (!irrelevant.empty()) {
        out << "\\nIrrelevant processes:\\n";
        for (size_t k = 0; k < irrelevant.size(); ++k) {
            if (k > 0)
                out << (k % 3 == 0 ? ",\\n" : ", ");
            out << irrelevant[k]->getName();
        }
        out << ".";
    }
    out << "\"];\n";

    out << "  subgraph cluste_procs {\n"
        << "    node [shape=ellipse,style=filled];\n";
    for (size_t p = 0; p < io.size(); ++p) {
        const ProcIO& record = io[p];
        if (record.smallest == INFINITE)
            continue;
        Process* process = system->getProcess(p);
        out << "    proc" << p << "[label=\"" << process->getName() << "\\n"
            << "(L=" << process->getLocationCount() << ",E=" << process->getEdgesConst().size() << ")\\n"
            << "[" << record.smallest << ":";
        if (record.largest == INFINITE)
            out << "inf";
        else
            out << record.largest;
        out << "]\"];\n";
    }
    out << "  }\n";

    out << "  subgraph cluste_vars {\n"
        << "    node [shape=rectangle,color=blue];\n";
    for (uint32_t v : variables)
        out << "    var" << v << "[label=\"" << system->getVariable(v)->getName() << "\"];\n";
    out << "  }\n";

    out << "  subgraph cluste_chans {\n"
        << "    node [shape=diamond,color=red];\n";
    for (int32_t c : channels)
        out << "    chan" << c << "[label=\"" << channelName(c) << "\"];\n";
    out << "  }\n";

    for (size_t p = 0; p < io.size(); ++p) {
        const ProcIO& record = io[p];
        if (record.smallest == INFINITE)
            continue;
        out << "  edge[style=bold,color=blue,weight=100];\n";
        for (uint32_t v : record.writes)
            out << "    proc" << p << " -> var" << v << ";\n";
        for (int32_t c : record.sent)
            out << "    proc" << p << " -> chan" << c << ";\n";
        out << "  edge [style=solid,color=darkgreen,weight=1];\n";
        for (uint32_t v : record.reads)
            out << "    var" << v << " -> proc" << p << ";\n";
        for (int32_t c : record.received)
            out << "    chan" << c << " -> proc" << p << ";\n";
    }
    out << "}" << std::endl;
}

// ---- DistanceFilter ----

pipeline::Connectable* DistanceFilter::newInstance(const FilterConfiguration*)
{
    return new DistanceFilter;
}

DistanceFilter::~DistanceFilter() = default;

void DistanceFilter::setProperty(const pipeline::PropertyKey* key, const void* value)
{
    if (key == &pipeline::key::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
        calculator.reset();
        if (system)
            calculator = std::make_unique<DistanceCalculator>(system.get());
    } else if (key == &pipeline::key::TARGET_ORDER) {
        enabled = true;
    } else if (key == &pipeline::key::EXPRESSION) {
        target = static_cast<Expression*>(const_cast<void*>(value));
        active = false;
        // Only the guided order reads the distances (and the map, when asked
        // for, shows them): other searches skip the propagation. The model
        // checker enables the filter before it sets each query's target.
        if (enabled || std::getenv("VELTAR_DIST_MAP") != nullptr)
            analyse();
    }
}

void DistanceFilter::analyse()
{
    if (!calculator)
        return;
    active = calculator->computeDistances(target.get());
    if (const char* path = std::getenv("VELTAR_DIST_MAP")) {
        std::ostringstream picture;
        calculator->writeMap(picture);
        writePlainFile(path, picture.str());
    }
}

void DistanceFilter::prepare()
{
    if (!enabled)
        return;
    distVariable = system ? system->findVariable("#dist") : nullptr;
    cost = readDistanceSetting("VELTAR_DIST_COST", 0);
    extraCost = readDistanceSetting("VELTAR_DIST_XCOST", 1);
}

bool DistanceFilter::tryPut(Successor* successor)
{
    // Without "#dist" there is nowhere to keep the estimate: states pass unchanged.
    if (!active || successor == nullptr || distVariable == nullptr)
        return sink->tryPut(successor);
    SymbolicState* state = successor->state;
    if (!successor->hasEdges()) {
        SymbolicState::release(state);
        return false;
    }
    int32_t c = INFINITE;
    int32_t b = INFINITE;
    for (Edge* const* e = successor->edges; *e != nullptr; ++e) {
        c = std::min(c, (*e)->getTarget()->getDistance());
        b = std::min(b, (*e)->getDistance());
    }
    // The estimate orders the search and never prunes it: a successor the
    // analysis deems unable to reach the target is explored last, since the
    // analysis leaves out clocks and reads inside functions.
    const int32_t v = distVariable->getValue(state);
    int32_t estimate;
    if (b == INFINITE || v == INFINITE)
        estimate = INFINITE;
    else if (cost == 0 && extraCost == 0)
        estimate = c;
    else if (c == INFINITE)
        estimate = INFINITE;
    else
        estimate = sat(sat(v != 0 ? v : c, cost), times(extraCost, size_t(uint32_t(c))));
    distVariable->setValue(state, estimate);
    return sink->tryPut(successor);
}
