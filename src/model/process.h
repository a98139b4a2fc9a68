// Process: one compiled process instance with its locations (borrowed from the
// System's location table), its edges, and the per-location tables that
// prepare() derives for the searches.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/edge.h"
#include "model/expression.h"
#include "model/location.h"

/// A process. The compiler sets its locations, edges and names; prepare()
/// then fills the outgoing and incoming edges and the locations' tables.
class Process : public base::Object, public ModelElement {
public:
    /// Sizes the per-location tables to locationCount, every location unset.
    Process(size_t locationCount, std::string name);
    ~Process() override;

    int32_t getIndex() const { return index; }
    const std::string& getName() const { return name; }
    const std::string& getTemplateName() const { return templateName; }
    void setTemplateName(std::string value) { templateName = std::move(value); }
    /// (parameter name, argument text) pairs.
    const std::vector<std::pair<std::string, std::string>>& getParameters() const { return parameters; }
    void setParameters(std::vector<std::pair<std::string, std::string>> value) { parameters = std::move(value); }
    /// -1 when the process has no priority.
    int32_t getPriority() const { return priority; }
    void setPriority(int32_t value) { priority = value; }

    Location* getInitialLocation() const { return initial; }
    void setInitialLocation(Location* location) { initial = location; }
    size_t getLocationCount() const { return locations.size(); }
    /// The location of a number (null while unset).
    Location* getLocation(size_t number) const { return locations[number]; }
    const std::vector<Location*>& getLocations() const { return locations; }
    /// Sets the location of a number (below the count given at construction).
    void setLocation(size_t number, Location* location);

    void setEdges(std::vector<base::Pointer<Edge>> value) { edges = std::move(value); }
    std::vector<base::Pointer<Edge>>& getEdges() { return edges; }
    const std::vector<base::Pointer<Edge>>& getEdgesConst() const { return edges; }
    /// The outgoing (incoming) edges of the location of a number, after prepare().
    const std::vector<base::Pointer<Edge>>& getOutgoing(size_t number) const { return outgoing[number]; }
    const std::vector<base::Pointer<Edge>>& getIncoming(size_t number) const { return incoming[number]; }

    /// Derives the search tables from the edges: edge owners, outgoing and
    /// incoming lists, channel sets, urgent edges, loop entries, local bounds,
    /// active variables and clocks, edge clocks. Once per compiled System.
    void prepare(System& system);

    /// Its locations in number order, its edges, then visitProcess.
    void accept(ModelVisitor& visitor) override;
    /// The readable form: header, locations with invariants, edges.
    void print(std::ostream& out) const;

private:
    friend class System;  // assigns the index when adding the process

    void markLoopEntries();

    Location* initial = nullptr;
    std::vector<Location*> locations;
    std::vector<std::vector<base::Pointer<Edge>>> outgoing;
    std::vector<std::vector<base::Pointer<Edge>>> incoming;
    std::vector<base::Pointer<Edge>> edges;
    int32_t index = -1;
    std::string name;
    std::string templateName;
    std::vector<std::pair<std::string, std::string>> parameters;
    int32_t priority = -1;
};
