// Statistics: the figures the stores offer, looked up by exact name, and
// providers leaving their collectors.
#include <gtest/gtest.h>

#include <memory>

#include "model/errors.h"
#include "search/passed_waiting_list.h"
#include "search/statistics.h"
#include "search/store_fixture.h"

using namespace storetest;

namespace {

// Creates a store and registers its figures by setting the collector property, which is all that
// registration takes. The tests then look the figures up by name, and follow what happens when a
// store is destroyed, changes its collector or outlives the test's own pointer to it. Records
// point back to their provider, so a store must leave its collector when it goes.
template <typename List>
std::unique_ptr<List> registered(DefaultStatisticsCollector* collector)
{
    auto list = std::make_unique<List>();
    list->setProperty(&pipeline::key::STATISTICS, collector);
    return list;
}

}  // namespace

TEST(Statistics, LoadIsFoundByExactNameForEachStore)
{
    base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
    auto exact = registered<CSSPassedWaitingList>(collector.get());
    ASSERT_EQ(2u, collector->size());
    statistic_t* load = collector->lookup("Load");
    ASSERT_NE(nullptr, load);
    EXPECT_EQ(2, load->id);
    EXPECT_EQ(exact.get(), load->provider);
    EXPECT_EQ("Passed/Waiting set", load->category);
    EXPECT_EQ("states", load->unit);
    EXPECT_FALSE(load->first);
    EXPECT_TRUE(load->second);
    EXPECT_EQ(1, load->last);
    EXPECT_EQ(1, collector->lookup("Size")->id);
    // A shorter, a longer and an empty name all miss, so neither a prefix nor a partial match
    // counts.
    EXPECT_EQ(nullptr, collector->lookup("Loa"));
    EXPECT_EQ(nullptr, collector->lookup("Loads"));
    EXPECT_EQ(nullptr, collector->lookup(""));

    // A separate collector is needed, as a lookup in the first would find the Load already
    // registered there.
    base::Pointer<DefaultStatisticsCollector> other(new DefaultStatisticsCollector);
    auto bits = registered<CSSBitStateHashingPassedWaitingList>(other.get());
    ASSERT_EQ(1u, other->size());
    // Ids are numbered per store: Load is 2 where Size comes first, but 1 here, where it is the
    // only figure.
    EXPECT_EQ(1, other->lookup("Load")->id);
    EXPECT_EQ(nullptr, other->lookup("Size"));
}

TEST(Statistics, ProvidersLeaveOnDestructionAndOnANewCollector)
{
    base::Pointer<DefaultStatisticsCollector> first(new DefaultStatisticsCollector);
    base::Pointer<DefaultStatisticsCollector> second(new DefaultStatisticsCollector);
    auto kept = registered<CSSBitStateHashingPassedWaitingList>(first.get());
    {
        auto gone = registered<CSSPassedWaitingList>(first.get());
        // One figure from the first store plus two from the second.
        EXPECT_EQ(3u, first->size());
        EXPECT_EQ(kept.get(), first->lookup("Load")->provider) << "the first record named Load wins";
    }
    EXPECT_EQ(1u, first->size());
    EXPECT_EQ(nullptr, first->lookup("Size"));
    // Setting a new collector must also withdraw the figure from the old one, as the two sizes
    // show.
    kept->setProperty(&pipeline::key::STATISTICS, second.get());
    EXPECT_EQ(0u, first->size());
    EXPECT_EQ(1u, second->size());
    EXPECT_EQ(static_cast<StatisticsCollector*>(second.get()), kept->getCollector());
}

TEST(Statistics, TheCollectorLivesWhileAProviderHoldsIt)
{
    auto list = std::make_unique<CSSPassedWaitingList>();
    {
        base::Pointer<DefaultStatisticsCollector> collector(new DefaultStatisticsCollector);
        list->setProperty(&pipeline::key::STATISTICS, collector.get());
    }
    ASSERT_NE(nullptr, list->getCollector());
    // The test's own pointer is gone, so the single reference left is the store's.
    EXPECT_EQ(1, list->getCollector()->getRefCount());
    EXPECT_EQ(0, list->get(2));
    // Ids start at 1, so 0 names no figure and throws.
    EXPECT_THROW(list->get(0), Bug);
}
