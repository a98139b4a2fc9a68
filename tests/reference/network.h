// The network of a checked model as the explorer runs it: every process of
// the system line (free parameters expanded into one process per value),
// its locations and its edges (selects expanded into one edge per value),
// the cells of the variables, the clocks, the channels and the priorities.
// It is built from the type-checked model alone.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/expression.h"
#include "lang/symbols.h"
#include "lang/system.h"
#include "lang/type.h"

namespace reference {

/// A fault of the model met while it runs (an index or value out of range,
/// a division by zero): the model's answers are not compared.
class ModelFault : public std::runtime_error {
public:
    explicit ModelFault(const std::string& what) : std::runtime_error(what) {}
};

/// Where the integer cells of a place are kept.
enum class Store : uint8_t {
    State,    // the variables of a state
    Constant, // constants, constant parameters, select values
    Frame     // parameters and locals of running functions, quantified names
};

/// How many cells of each kind a value of a type takes.
struct Counts {
    int32_t ints = 0;
    int32_t clocks = 0;
    int32_t channels = 0;
};

/// What a name denotes: the first cell of each kind of an object of a type.
struct Place {
    ORVA::type_t type;
    Store store = Store::State;
    int32_t ints = 0;
    int32_t clocks = 0;
    int32_t channels = 0; // channel ids count from 1
};

/// The places of the names of one scope.
using Scope = std::map<ORVA::symbol_t, Place>;

/// One integer cell: its name and the values it may hold.
struct Cell {
    std::string name;
    int32_t lower = INT32_MIN;
    int32_t upper = INT32_MAX;
    bool boolean = false;
};

struct Channel {
    std::string name;
    bool urgent = false;
    bool broadcast = false;
};

struct Location {
    std::string name;
    bool committed = false;
    bool urgent = false;
    ORVA::expression_t invariant; // empty: true
};

/// One edge of a process for one combination of its select values.
struct Edge {
    int32_t source = 0;
    int32_t target = 0;
    ORVA::expression_t guard;  // empty: true
    ORVA::expression_t sync;   // empty: no synchronisation
    ORVA::expression_t update; // empty: none
    Scope select;              // the select values, as constant cells
    std::string text;          // "P.a->b", with the select values
    int32_t templateEdge = 0;  // the index of the edge in its template
};

struct Process {
    std::string name;     // with the values of free parameters: P(1)
    int32_t priority = 0; // of the system line
    Scope scope;          // parameters and local declarations
    std::vector<Location> locations; // by location number
    std::vector<Edge> edges;
    int32_t initial = 0;
    const ORVA::template_t* templ = nullptr;
};

/// The network of a model that the type checker accepted (borrowed; it
/// must outlive the network). Throws ModelFault when an initial value or a
/// bound cannot be evaluated, Undecided for constructs it does not run
/// (branch points).
class Network {
public:
    explicit Network(ORVA::TimedAutomataSystem& system);

    ORVA::TimedAutomataSystem& model;
    Scope globals;
    std::vector<Process> processes;
    std::vector<Cell> cells;           // the state cells
    std::vector<int32_t> initial;      // their initial values
    std::vector<int32_t> constants;    // the constant cells
    std::vector<Cell> constantCells;
    std::vector<std::string> clocks;   // clock names, clock i at index i
    std::vector<Channel> channels;     // channel id c at index c; index 0 unused
    /// priority[a][b]: channel a (0: the default level, internal edges) ranks above channel b.
    std::vector<std::vector<bool>> priority;
    ORVA::expression_t before, after;  // the system's updates; empty when none

    /// The processes expanded from one process of the system line: the first
    /// index and, per free parameter, its lowest value and number of values.
    struct Expansion {
        int32_t first = 0;
        std::vector<std::pair<int32_t, int32_t>> ranges;
    };
    std::map<const ORVA::instance_t*, Expansion> expansions;

    /// The largest absolute integer in guards, invariants, updates, function
    /// bodies, initialisers and bounded ranges.
    int32_t largestConstant = 0;
};

} // namespace reference
