/*
 * Checks that the packed form of a state's location vector stays in step with the vector itself. A
 * system supplies the packing, a caller packs the whole vector once and hands it to the state, and
 * from then on setLocation keeps it current. A location foreign to the packing makes the state
 * drop it, and a system whose vector needs too many bits gets a packing that does not fit.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model/errors.h"
#include "model/location_packing.h"
#include "model/symbolic_state.h"
#include "support/model_fixture.h"

using modeltest::ProcessHandle;
using modeltest::SystemBuilder;

namespace {

// Creates P0, P1 and so on with locations L0, L1 and so on. It also finishes the system, so
// callers can ask for the packing or allocate a state at once.
std::vector<ProcessHandle> buildProcesses(SystemBuilder& b, const std::vector<size_t>& locationCounts)
{
    std::vector<ProcessHandle> processes;
    for (size_t p = 0; p < locationCounts.size(); ++p) {
        std::vector<modeltest::LocationSpec> specs;
        for (size_t n = 0; n < locationCounts[p]; ++n)
            specs.push_back({std::string("L").append(std::to_string(n))});
        processes.push_back(b.process(std::string("P").append(std::to_string(p)), specs));
    }
    b.finish();
    return processes;
}

// Packs from scratch out of the location ids, independently of what the state keeps, which makes
// it the reference for the incremental updates.
std::vector<uint32_t> packed(const LocationPacking& packing, const SymbolicState& s)
{
    std::vector<uint32_t> words(packing.words());
    packing.pack(s.getLocationIds(), words.data());
    return words;
}

} // namespace

// A state's packed vector, kept up to date move by move, always equals the
// packing of its whole vector and unpacks to it; fields of every width,
// within words and across them.
TEST(LocationPacking, MovesKeepThePackedVectorOfTheWholeVector)
{
    const std::vector<std::vector<size_t>> systems = {
        {1},  {2, 3},         {5, 1, 17, 2, 33, 3, 100, 9},
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3000, 5000, 2, 9, 9},
    };
    std::mt19937 random(41);
    for (const std::vector<size_t>& counts : systems) {
        SCOPED_TRACE(::testing::PrintToString(counts));
        SystemBuilder b;
        const std::vector<ProcessHandle> processes = buildProcesses(b, counts);
        const LocationPacking* packing = b.system->getLocationPacking();
        ASSERT_TRUE(packing->fits());
        SymbolicState* s = SymbolicState::allocate(b.system.get());
        // Each process needs a location before the first pack, because pack reads the whole vector
        // and throws Bug on an id it cannot place.
        for (uint32_t p = 0; p < processes.size(); ++p)
            s->setLocation(p, processes[p][0]);
        EXPECT_EQ(nullptr, s->getPackedLocations(packing));
        s->setPackedLocations(packing, packed(*packing, *s).data());
        for (int step = 0; step < 400; ++step) {
            const auto p = uint32_t(random() % processes.size());
            // The draw may return the current location, so moves that change nothing are covered
            // too; for the system {1} each of the 400 steps is one. The fixed seed and plain
            // remainders make the sequence repeatable.
            s->setLocation(p, processes[p][random() % counts[p]]);
            const uint32_t* kept = s->getPackedLocations(packing);
            ASSERT_NE(nullptr, kept);
            const std::vector<uint32_t> whole = packed(*packing, *s);
            ASSERT_EQ(whole, std::vector<uint32_t>(kept, kept + packing->words())) << "after step " << step;
            std::vector<int32_t> ids(processes.size());
            packing->unpack(kept, ids.data());
            ASSERT_EQ(std::vector<int32_t>(s->getLocationIds(), s->getLocationIds() + processes.size()), ids);
        }
        // Copies keep it; a copy moves on its own.
        SymbolicState* copy = s->clone();
        // Moves the copy alone. If the two states shared packed words, the check on s below would
        // see the copy's move whenever s stood elsewhere.
        copy->setLocation(0, processes[0][counts[0] - 1]);
        EXPECT_EQ(packed(*packing, *copy),
                  std::vector<uint32_t>(copy->getPackedLocations(packing),
                                        copy->getPackedLocations(packing) + packing->words()));
        EXPECT_EQ(packed(*packing, *s), std::vector<uint32_t>(s->getPackedLocations(packing),
                                                              s->getPackedLocations(packing) + packing->words()));
        SymbolicState::release(copy);
        SymbolicState::release(s);
    }
}

// What the packing does not know ends the state's packed vector, and
// packing the whole vector then reports the fault.
TEST(LocationPacking, LocationsItDoesNotKnowDropThePackedVector)
{
    SystemBuilder b;
    std::vector<ProcessHandle> processes = buildProcesses(b, {4, 4});
    const LocationPacking* packing = b.system->getLocationPacking();
    // An unchanged system hands out the same packing again, so states can be matched to it by
    // pointer.
    EXPECT_EQ(packing, b.system->getLocationPacking());
    SymbolicState* s = SymbolicState::allocate(b.system.get());
    s->setLocation(0, processes[0][1]);
    s->setLocation(1, processes[1][2]);
    s->setPackedLocations(packing, packed(*packing, *s).data());

    s->setLocation(0, processes[1][3]);  // another process's location
    EXPECT_EQ(nullptr, s->getPackedLocations(packing));
    std::vector<uint32_t> words(packing->words());
    EXPECT_THROW(packing->pack(s->getLocationIds(), words.data()), Bug);

    s->setLocation(0, processes[0][1]);
    s->setPackedLocations(packing, packed(*packing, *s).data());
    // Process 0 had indices 0 to 3 when the packing was made. Index 4 is therefore outside it,
    // although the location belongs to the right process.
    const Location* added = b.system->getLocationTable().add(0, 4, "late", false, false);
    s->setLocation(0, added);
    EXPECT_EQ(nullptr, s->getPackedLocations(packing));
    // The system packs anew; the old packing stays for the states that hold it.
    EXPECT_NE(packing, b.system->getLocationPacking());
    // Returning to a known location does not bring the packed vector back. Once dropped, it stays
    // away until setPackedLocations is called again.
    s->setLocation(0, processes[0][2]);
    EXPECT_EQ(nullptr, s->getPackedLocations(packing));
    SymbolicState::release(s);
}

TEST(LocationPacking, VectorsBeyondTheMostWordsAreNotPacked)
{
    SystemBuilder b;
    // 28 processes of 7-bit fields: 196 bits, four more than six words.
    buildProcesses(b, std::vector<size_t>(28, 100));
    EXPECT_FALSE(b.system->getLocationPacking()->fits());
    // A packing that does not fit reports no words, so a caller has to look at fits() before
    // packing into a buffer sized by words().
    EXPECT_EQ(0u, b.system->getLocationPacking()->words());
}
