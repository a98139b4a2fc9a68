// The pipeline framework: forwarding order of collections and compound
// filters, ownership, the observable and While stages, adapters and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pipeline/filter.h"
#include "pipeline/property_keys.h"

using namespace pipeline;

namespace {

/// A stage that writes what happens to it into a shared log.
class LoggingStage : public Sink<int> {
public:
    // The log is held by reference and the destructor still writes to it, so a test declares its
    // log before the stages that use it.
    LoggingStage(std::string name, std::vector<std::string>& log, bool answer = true)
        : name(std::move(name)), log(log), answer(answer) {}
    ~LoggingStage() override { log.push_back("~" + name); }
    void prepare() override { log.push_back("prepare " + name); }
    void unprepare() override { log.push_back("unprepare " + name); }
    // The value is ignored and just the key's text is recorded, which is why the tests can pass
    // nullptr for it.
    void setProperty(const PropertyKey* key, const void*) override { log.push_back(name + " " + key->text); }
    bool tryPut(int* item) override
    {
        log.push_back(name + " " + std::to_string(*item));
        return answer;
    }

    std::string name;
    std::vector<std::string>& log;
    bool answer;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(ConnectableCollection, ForwardsAndDestroysNewestFirstIgnoringNull)
{
    Log log;
    {
        // The inner scope ends the collection's life before the log is compared, so the destructor
        // entries are part of the expected text.
        ConnectableCollection collection;
        collection.add(new LoggingStage("A", log));
        // A null element must leave no trace: the size below is 3 after four calls of add.
        collection.add(nullptr);
        collection.add(new LoggingStage("B", log));
        collection.add(new LoggingStage("C", log));
        EXPECT_EQ(collection.size(), 3u);
        collection.prepare();
        collection.setProperty(&key::STOP, nullptr);
        collection.unprepare();
    }
    EXPECT_EQ(log, (Log{"prepare C", "prepare B", "prepare A", "C verifier:STOP", "B verifier:STOP",
                        "A verifier:STOP", "unprepare C", "unprepare B", "unprepare A", "~C", "~B", "~A"}));
}

namespace {

/// A compound that owns two logging members and passes items to its sink.
class TwoMemberCompound : public CompoundFilter<int, int> {
public:
    explicit TwoMemberCompound(Log& log)
    {
        own(new LoggingStage("first", log));
        own(new LoggingStage("second", log));
    }
    // Items bypass the owned members and go straight to the sink, so an item of 7 logs just "sink
    // 7". The sink must be set before the first item.
    bool tryPut(int* item) override { return sink->tryPut(item); }
};

}  // namespace

TEST(CompoundFilter, ForwardsToMembersAndDestroysThemButNotItsSink)
{
    Log log;
    // Declared outside the scope, the sink outlives the compound. A "~sink" entry in the log would
    // show that the compound had destroyed what it does not own.
    LoggingStage downstream("sink", log);
    {
        TwoMemberCompound compound(log);
        compound.setSink(&downstream);
        compound.setProperty(&key::SYSTEM, nullptr);
        compound.prepare();
        int item = 7;
        EXPECT_TRUE(compound.tryPut(&item));
    }
    EXPECT_EQ(log, (Log{"second verifier:SYSTEM", "first verifier:SYSTEM", "prepare second", "prepare first",
                        "sink 7", "~second", "~first"}));
}

TEST(While, WithoutSinksAcceptsAndStopsAtTheFirstRejection)
{
    Log log;
    While<int> fork;
    int item = 3;
    EXPECT_TRUE(fork.tryPut(&item));

    LoggingStage a("A", log, false);
    LoggingStage b("B", log);
    fork.setSink(&a);
    // The second setSink adds a sink and does not replace the first: the last expectation sees the
    // item reach A and then B.
    fork.setSink(&b);
    EXPECT_FALSE(fork.tryPut(&item));
    EXPECT_EQ(log, (Log{"A 3"})) << "B must not be offered an item that A rejected";

    a.answer = true;
    log.clear();
    EXPECT_TRUE(fork.tryPut(&item));
    EXPECT_EQ(log, (Log{"A 3", "B 3"}));
}

namespace {

class RecordingObserver : public ObservableFilter<int>::Observer {
public:
    bool notifyBefore(int* item) override
    {
        events.push_back("before " + std::to_string(*item));
        return letThrough;
    }
    bool notifyAfter(bool answer) override
    {
        events.push_back(answer ? "after true" : "after false");
        // Inverting the sink's answer shows where the result comes from: the sink says true, so
        // the filter's false must have been made here.
        return !answer;
    }
    bool letThrough = true;
    Log events;
};

}  // namespace

TEST(ObservableFilter, ReportsAroundTheSinkAndAnswersWhatTheObserverSays)
{
    Log log;
    LoggingStage downstream("sink", log);
    RecordingObserver observer;
    ObservableFilter<int> filter(&observer);
    filter.setSink(&downstream);
    int item = 5;

    EXPECT_FALSE(filter.tryPut(&item)) << "the answer is notifyAfter's";
    EXPECT_EQ(observer.events, (Log{"before 5", "after true"}));
    EXPECT_EQ(log, (Log{"sink 5"}));

    observer.letThrough = false;
    observer.events.clear();
    log.clear();
    EXPECT_FALSE(filter.tryPut(&item));
    EXPECT_EQ(observer.events, (Log{"before 5"}));
    EXPECT_TRUE(log.empty()) << "an item refused by notifyBefore goes nowhere";

    // Without an observer the item is handed on and the answer is the sink's own true, not
    // inverted.
    ObservableFilter<int> unobserved(nullptr);
    unobserved.setSink(&downstream);
    EXPECT_TRUE(unobserved.tryPut(&item));
}

TEST(ObservableFilter, DefaultObserverPassesTheSinkAnswer)
{
    Log log;
    LoggingStage downstream("sink", log, false);
    ObservableFilter<int>::Observer observer;
    ObservableFilter<int> filter(&observer);
    filter.setSink(&downstream);
    int item = 1;
    EXPECT_FALSE(filter.tryPut(&item));
}

TEST(Generator, DestroysItsAuxiliaryElementAndReplacesIt)
{
    Log log;
    {
        ObservableFilter<int> filter(nullptr);
        // The filter owns the element set here. Setting "new" destroys "old" at once, while the
        // filter still lives; "new" goes with the filter.
        filter.setAuxiliary(new LoggingStage("old", log));
        filter.setAuxiliary(new LoggingStage("new", log));
        EXPECT_EQ(log, (Log{"~old"}));
    }
    EXPECT_EQ(log, (Log{"~old", "~new"}));
}

TEST(FunctionToSinkAdapter, AnswersWithTheFunction)
{
    int seen = 0;
    // The adapter belongs to the caller, hence the delete at the end. The lambda writes to seen by
    // reference, so seen must outlive it.
    Sink<int>* adapter = makeFunctionSink<int>([&seen](int* item) {
        seen = *item;
        return *item > 2;
    });
    int three = 3, one = 1;
    EXPECT_TRUE(adapter->tryPut(&three));
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(adapter->tryPut(&one));
    delete adapter;
}

TEST(PropertyKeys, ThirtyDistinctKeysNamedByTheirText)
{
    // One set compares addresses and the other texts, so a key listed twice or two keys sharing a
    // text would bring a count below 30.
    std::set<const PropertyKey*> addresses(std::begin(ALL_KEYS), std::end(ALL_KEYS));
    std::set<std::string> texts;
    for (const PropertyKey* k : ALL_KEYS) {
        EXPECT_EQ(std::strncmp(k->text, "verifier:", 9), 0) << k->text;
        texts.insert(k->text);
    }
    EXPECT_EQ(addresses.size(), 30u);
    EXPECT_EQ(texts.size(), 30u);
    EXPECT_STREQ(key::SYSTEM.text, "verifier:SYSTEM");
    EXPECT_STREQ(key::TURN_ACTION.text, "verifier:TURN_ACTION");
}

namespace {
int32_t seven(PublicState*) { return 7; }
}  // namespace

TEST(PropertyKeys, StateFunctionsTravelAsValues)
{
    // The function ignores its argument, so a null state will do for the call. A null function
    // must stay null in both directions.
    EXPECT_EQ(valueFunction(functionValue(&seven))(nullptr), 7);
    EXPECT_EQ(valueFunction(functionValue(nullptr)), nullptr);
    EXPECT_EQ(functionValue(nullptr), nullptr);
}
