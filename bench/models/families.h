// The model families of the end-to-end benchmark: generators of our own,
// each writing a model of the given size (in the textual model language or
// as an XML document) with the query whose search it measures.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace families {

/// One family: a model of size n and its query (searched to the end when it holds).
struct Family {
    std::string name;
    const char* size;        // what n counts
    int firstSize;
    int lastSize;            // where growing stops when no run passes the budget
    std::function<std::string(int n)> model;  // a document starting with '<' is read as XML
    std::string query;
    std::string expected;    // the verdict its design gives, empty when not known
    bool doubling = false;   // sizes double from firstSize instead of growing by one
};

/// Every family, in the order the benchmark runs them.
const std::vector<Family>& all();

/// One family of size 1 per NAME.xml of the folder that has a NAME.q beside
/// it (its query, the whole file), in name order; none when the folder
/// cannot be read. The model is read from the file at each run.
std::vector<Family> fromFolder(const std::string& folder);

/// For a folder family named NAME_N, "peer-NAME N" when that generated
/// family writes the same document at size N; empty otherwise.
std::string generatedTwin(const Family& file);

/// Fischer's mutual exclusion for n processes; with the invariant (and
/// guard) bounding the request location it holds, without them it does not.
std::string fischer(int n);
std::string fischerWithoutInvariant(int n);
/// CSMA/CD with n stations on one bus.
std::string csma(int n);
/// An untimed binary tree of arbiters with 2^n clients.
std::string treeArbiter(int n);
/// n periodic tasks dispatched to one processor.
std::string scheduler(int n);
/// Mutual exclusion of n cyclic controllers and an arbitrating controller,
/// each seeing its inputs as they were when its cycle began.
std::string plcMutex(int n);
/// A token ring of n stations with timed synchronous and asynchronous sends.
std::string fddi(int n);
/// One location with n + 1 self-loops (select i : int[0,n]), each resetting
/// the clock: one state whose transitions all close a loop through it.
std::string parallelSelfLoops(int n);
/// The shapes of the comparison benchmarks, as XML documents: the FDDI
/// token ring of n stations with one process each and a ring process;
/// mutual exclusion of n processes through a polled shared memory whose
/// controller takes a grant back only after more than delay; Fischer's
/// protocol, flat with a retry that breaks it and as one template with both
/// delays 10; CSMA/CD whose bus tells the n stations of a collision one by one.
std::string fddiStations(int n);
std::string pollingMutex(int n, int delay);
std::string fischerRetrying(int n);
std::string fischerTemplate(int n);
std::string csmaStations(int n);
/// Seven copies of a chain of n locations (the last named goal) taking
/// turns: copy i moves one step when turn is i and passes the turn on.
std::string turnChains(int n);

}  // namespace families
