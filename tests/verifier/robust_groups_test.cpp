// The runs of a group of stacked entries: stretches of entries whose counts
// differ from the top's in the same places, the loops from them sharing one
// clock test. Checked against a walk over every entry on random counts that
// grow up the stack, as the counts of the steps from the root do. And the
// numbers of the groups, which the kept loops of the rows go by.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/model_fixture.h"
#include "verifier/robust_groups.h"
#include "verifier/state_hash.h"

namespace {

/// The first positions of the runs, from the top down, one entry at a time.
std::vector<size_t> runsByWalking(const RobustGroup& group, const std::vector<uint32_t>& atTop)
{
    const auto differing = [&](size_t position) {
        std::vector<bool> places;
        for (size_t k = 0; k < atTop.size(); ++k)
            places.push_back(group.entries[position]->counts[k] != atTop[k]);
        return places;
    };
    std::vector<size_t> starts;
    size_t p = group.entries.size();
    while (p > 0) {
        const std::vector<bool> run = differing(p - 1);
        while (p > 1 && differing(p - 2) == run)
            --p;
        --p;
        starts.push_back(p);
    }
    return starts;
}

TEST(StackedGroups, SplitsAGroupIntoTheRunsWhoseCountsDifferFromTheTopsInTheSamePlaces)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const size_t places = 1 + random() % 5;
        const size_t size = 1 + random() % 40;
        std::vector<std::unique_ptr<RobustEntry>> owned;
        RobustGroup group;
        std::vector<uint32_t> counts(places, 0);
        for (size_t i = 0; i < size; ++i) {
            // Some entries of other groups lie between, so counts may jump.
            for (uint32_t& c : counts)
                if (random() % 4 == 0)
                    c += 1 + random() % 2;
            owned.push_back(std::make_unique<RobustEntry>());
            owned.back()->counts = counts;
            owned.back()->countsKnown = true;
            group.entries.push_back(owned.back().get());
        }
        std::vector<uint32_t> atTop = counts;
        for (uint32_t& c : atTop)
            c += random() % 2;
        StackedGroups groups;
        EXPECT_EQ(runsByWalking(group, atTop), groups.runsOf(group, atTop.data(), places))
            << "round " << round;
    }
}

// A kept loop knows the locations and variables it passes through by their
// groups' numbers: a number held must not name other locations and
// variables, even once no entry of them is stacked.
TEST(StackedGroups, AHeldNumberKeepsNamingItsLocationsAndVariables)
{
    modeltest::SystemBuilder b;
    StateVariable* n = b.variable("n", 0, 5);
    b.process("P", {{"A"}});
    b.finish();
    std::vector<SymbolicState*> states;
    for (int32_t value = 0; value < 3; ++value) {
        states.push_back(b.system->getInitialState());
        n->setValue(states.back(), value);
    }
    const auto groupOf = [&](StackedGroups& groups, int32_t value) {
        return groups.groupOf(*states[size_t(value)], discreteHash(*states[size_t(value)]));
    };
    const auto find = [&](const StackedGroups& groups, int32_t value) {
        return groups.find(*states[size_t(value)], discreteHash(*states[size_t(value)]));
    };
    {
        StackedGroups groups;
        RobustEntry entry;
        entry.state = states[0];
        RobustGroup* first = groupOf(groups, 0);
        groups.add(&entry, first);
        EXPECT_EQ(first, groupOf(groups, 0)) << "the same locations and variables, the same group";
        const uint32_t held = first->number;
        groups.hold(held);
        groups.remove(entry);
        EXPECT_EQ(first, find(groups, 0)) << "a held group lasts without entries";
        RobustGroup* other = groupOf(groups, 1);
        EXPECT_NE(held, other->number) << "a held number is not taken over";
        groups.hold(other->number);
        groups.release(held);
        EXPECT_EQ(nullptr, find(groups, 0)) << "a group without entries or holds goes";
        EXPECT_EQ(other, find(groups, 1));
        RobustGroup* third = groupOf(groups, 2);
        EXPECT_NE(other->number, third->number);
        groups.hold(third->number);
        groups.release(third->number);
        groups.release(other->number);
        entry.state = nullptr;
    }
    for (SymbolicState* s : states)
        SymbolicState::release(s);
}

}  // namespace
