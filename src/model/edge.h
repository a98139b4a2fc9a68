// Edge: one compiled edge of a process, with its data guard, clock guard,
// synchronisation value and update, the channel values it may take and the
// clocks it touches (filled by Process::prepare).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "base/object.h"
#include "model/expression.h"

class Process;

/// An edge between two locations of one process. Guard, clock guard, sync and
/// update are set by the compiler on every edge; an absent one counts as true
/// (guards) or as doing nothing (update), with no reads.
class Edge : public base::Object, public ModelElement {
public:
    Edge() = default;

    Location* getSource() const { return source; }
    Location* getTarget() const { return target; }
    void setSource(Location* location) { source = location; }
    void setTarget(Location* location) { target = location; }
    /// The owning process, set by Process::prepare.
    Process* getProcess() const { return process; }
    int32_t getTemplateEdge() const { return templateEdge; }
    void setTemplateEdge(int32_t index) { templateEdge = index; }
    bool isControllable() const { return controllable; }
    void setControllable(bool value) { controllable = value; }
    int32_t getDistance() const { return distance; }
    void setDistance(int32_t value) { distance = value; }

    /// Stores the data guard, its clock-constraint form and the source text.
    void setGuard(const base::Pointer<Expression>& guard, const base::Pointer<Expression>& clockGuard,
                  std::string text);
    /// Stores the sync value expression, every value it can take and the text.
    void setSync(const base::Pointer<Expression>& sync, std::set<int32_t> channelValues, std::string text);
    void setUpdate(const base::Pointer<Expression>& update, std::string text);

    const base::Pointer<Expression>& getGuard() const { return guard; }
    const base::Pointer<Expression>& getClockGuard() const { return clockGuard; }
    const base::Pointer<Expression>& getSync() const { return sync; }
    const base::Pointer<Expression>& getUpdate() const { return update; }
    const std::set<int32_t>& getChannelValues() const { return channelValues; }
    const std::string& getGuardText() const { return guardText; }
    const std::string& getSyncText() const { return syncText; }
    /// Bit array over clock indices of the clocks the edge reads or may write.
    const std::vector<uint32_t>& getClocks() const { return clocks; }
    /// Whether a transition with this edge may have priority over another, so
    /// that its clock guard, where it fails, is also a guard of that other
    /// (set by Process::prepare).
    bool mayOutrank() const { return outranking; }

    /// What getConstantGuard answers for a guard that is no constant.
    static constexpr int32_t VARIES = -1;
    /// The guard's value (0 or 1) when it is a constant (1 without a guard), else VARIES.
    int32_t getConstantGuard() const { return guardValue; }
    /// Whether the sync value is a constant; getConstantSync is that value (0 without a sync).
    bool hasConstantSync() const { return !syncVaries; }
    int32_t getConstantSync() const { return syncValue; }

    /// Whether the data guard holds on the state.
    bool evalGuard(PublicState* state) const
    {
        return guardValue != VARIES ? guardValue != 0 : guard->evaluate(state) != 0;
    }
    /// Whether the clock guard holds; narrows a symbolic state's zone.
    bool evalClockGuard(PublicState* state) const
    {
        return clockGuardValue != VARIES ? clockGuardValue != 0 : clockGuard->evaluate(state) != 0;
    }
    /// The sync value on the state: +c sends on c, -c receives, 0 none.
    int32_t evalSync(PublicState* state) const { return syncVaries ? sync->evaluate(state) : syncValue; }

    /// Runs the update on the state; a constant one (or none) does nothing.
    void applyUpdate(PublicState* state) const
    {
        if (updateActs) update->evaluate(state);
    }

    /// A copy of the update's write set: what it writes on every path.
    VariableSet getWrittenVariables() const;
    /// Every variable the update may write on some path: its write set, and
    /// what the compiler adds (targets of many places, calls' writes).
    const VariableSet& getPossibleWrites() const { return possibleWrites; }
    void addPossibleWrites(const VariableSet& variables) { possibleWrites.insert(variables.begin(), variables.end()); }
    /// The union of the read sets of clock guard, guard, sync and update.
    VariableSet getReadVariables() const;

    /// The process index, a blank, the template edge + 1 and a blank.
    void writeIds(std::ostream& out) const;
    /// Always throws Bug.
    void print(std::ostream& out) const;
    /// "P.A->P.B { guard, sync, update }" with indent tabs before the process
    /// name and after " { "; no newline. An unset process or location
    /// prints as an empty name.
    void printIndented(std::ostream& out, int indent) const;

    /// Calls the visitor's visitEdge.
    void accept(ModelVisitor& visitor) override;

private:
    friend class Process;

    // Guards, syncs and updates that are constants (most of them, once the
    // compiler has folded the process parameters) are answered without a call.
    /// 0 or 1 for a constant expression (1 for none), else VARIES.
    static int32_t constantTruth(const base::Pointer<Expression>& e);

    int32_t guardValue = 1;  // 0 or 1 for a constant guard (1 without one), else VARIES
    int32_t clockGuardValue = 1;  // the same for the clock guard
    bool updateActs = false;      // an update that is no constant
    bool syncVaries = false;
    int32_t syncValue = 0;   // the value of a constant sync (0 without one)

    std::string guardText;
    std::string syncText;
    std::string updateText;
    Location* source = nullptr;
    Location* target = nullptr;
    Process* process = nullptr;
    int32_t templateEdge = 0;
    bool controllable = true;
    bool outranking = false;
    int32_t distance = -2;
    base::Pointer<Expression> sync;
    base::Pointer<Expression> clockGuard;
    base::Pointer<Expression> guard;
    base::Pointer<Expression> update;
    std::set<int32_t> channelValues;
    VariableSet possibleWrites;
    std::vector<uint32_t> clocks;
};
