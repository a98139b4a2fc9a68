// The runs of a group of stacked entries: stretches of entries whose counts
// differ from the top's in the same places, the loops from them sharing one
// clock test. Checked against a walk over every entry on random counts that
// grow up the stack, as the counts of the steps from the root do.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "verifier/robust_groups.h"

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

}  // namespace
