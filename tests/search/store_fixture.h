// Test fixtures of the stores: a small hand-built System (one process with
// three locations, clocks x and y, a state variable v and a meta variable m),
// states with chosen zones, zones as boxes over x and y, and grid points.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbm/fed.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "support/model_fixture.h"

namespace storetest {

/// A bound of a box side that leaves the clock unbounded above.
constexpr int32_t OPEN = -1;

/// The System of the store tests.
struct StoreSystem {
    modeltest::SystemBuilder builder;
    ClockVariable* x;
    ClockVariable* y;
    StateVariable* v;
    MetaVariable* m;
    modeltest::ProcessHandle process;

    StoreSystem()
    {
        x = builder.clock("x");
        y = builder.clock("y");
        v = builder.variable("v", 0, 9);
        m = builder.meta("m", 0, 99);
        process = builder.process("P", {{"A"}, {"B"}, {"C"}});
        builder.finish();
    }

    System* system() const { return builder.system.get(); }

    /// lo_x <= x <= hi_x, lo_y <= y <= hi_y (OPEN: no upper bound), and
    /// x - y <= diagonal unless diagonal is OPEN.
    dbm::dbm_t box(int32_t xlo, int32_t xhi, int32_t ylo = 0, int32_t yhi = OPEN, int32_t diagonal = OPEN) const
    {
        dbm::dbm_t z(3);
        z.makeUnconstrained();
        bool ok = z.constrainOne(0, 1, dbm_raw_le(-xlo)) && z.constrainOne(0, 2, dbm_raw_le(-ylo));
        if (ok && xhi != OPEN)
            ok = z.constrainOne(1, 0, dbm_raw_le(xhi));
        if (ok && yhi != OPEN)
            ok = z.constrainOne(2, 0, dbm_raw_le(yhi));
        if (ok && diagonal != OPEN)
            ok = z.constrainOne(1, 2, dbm_raw_le(diagonal));
        EXPECT_TRUE(ok) << "an empty box";
        return z;
    }

    /// A federation of the zones, in the given order.
    static dbm::fed_t fed(std::initializer_list<dbm::dbm_t> zones) { return fed(std::vector<dbm::dbm_t>(zones)); }
    static dbm::fed_t fed(const std::vector<dbm::dbm_t>& zones)
    {
        std::vector<dbm::fdbm_t*> nodes;
        for (const dbm::dbm_t& z : zones) {
            dbm::fdbm_t* node = dbm::fdbm_t::create();
            node->zone = z;
            nodes.push_back(node);
        }
        dbm::fed_t f(3);
        f.setNodes(nodes.data(), uint32_t(nodes.size()));
        return f;
    }

    /// A pool state of the system at location number location with v, m and
    /// the zones (owned by the caller).
    SymbolicState* state(size_t location, int32_t value, std::initializer_list<dbm::dbm_t> zones, int32_t meta = 0) const
    {
        return state(location, value, std::vector<dbm::dbm_t>(zones), meta);
    }
    SymbolicState* state(size_t location, int32_t value, const std::vector<dbm::dbm_t>& zones, int32_t meta = 0) const
    {
        SymbolicState* s = SymbolicState::allocate(system());
        s->setLocation(0, process[location]);
        s->getVariableValues()[0] = value;
        s->getMetaValues()[0] = meta;
        s->setKeep(0);
        s->setTraceIndex(-1);
        s->setZone(fed(zones));
        return s;
    }
};

/// The optimality criterion of the cost tests: the meta variable m.
inline int32_t metaCost(SymbolicState* state)
{
    return state->getMetaValues()[0];
}

/// Installs a criterion for the life of the object.
struct CriterionScope {
    explicit CriterionScope(SymbolicState::Criterion criterion) { SymbolicState::setCriterion(criterion); }
    ~CriterionScope() { SymbolicState::setCriterion(nullptr); }
};

/// The grid points (x, y) with coordinates 0, 0.5, ..., 5.5.
inline std::vector<std::vector<double>> gridPoints()
{
    std::vector<std::vector<double>> points;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            points.push_back({0.0, i / 2.0, j / 2.0});
    return points;
}

/// Whether some zone holds the point.
inline bool holds(const std::vector<dbm::dbm_t>& zones, const std::vector<double>& point)
{
    for (const dbm::dbm_t& z : zones)
        if (z.holdsRealPoint(point.data(), 3))
            return true;
    return false;
}

/// The zones of a federation, in order.
inline std::vector<dbm::dbm_t> zonesOf(const dbm::fed_t& f)
{
    std::vector<dbm::dbm_t> zones;
    for (const dbm::dbm_t& z : f)
        zones.push_back(z);
    return zones;
}

/// The location number and v of a state, "B/3".
inline std::string discrete(SymbolicState* s)
{
    return s->getLocationOf(0)->getName() + "/" + std::to_string(s->getVariableValues()[0]);
}

}  // namespace storetest
