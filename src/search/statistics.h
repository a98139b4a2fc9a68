// Statistics of the stores: providers answer figures by number, a collector
// keeps the description of every figure offered, so that progress reports
// can find a figure ("Load") by name without knowing which store runs.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "base/object.h"

/// Something that answers figures by the number it gave them.
class StatisticsProvider {
public:
    virtual ~StatisticsProvider() = default;
    /// The current value of figure id (a provider throws Bug for an id it does not offer).
    virtual int32_t get(int32_t id) = 0;
};

/// The description of one figure offered by a provider.
struct statistic_t {
    int32_t id = 0;                          // passed back to provider->get
    StatisticsProvider* provider = nullptr;  // not owned
    std::string category;
    std::string name;                        // the key of lookups
    std::string unit;
    bool first = false;                      // stored and copied, never read
    bool second = true;                      // stored and copied, never read
    int32_t last = 1;                        // stored and copied, never read
};

/// Where providers register the figures they offer.
class StatisticsCollector : public base::Object {
public:
    /// Keeps a copy of the record.
    virtual void add(const statistic_t& record) = 0;
    /// Forgets every record of the provider.
    virtual void remove(StatisticsProvider* provider) = 0;
};

/// Keeps the records in the order they were added. Record addresses stay
/// valid until their provider is removed.
class DefaultStatisticsCollector : public StatisticsCollector {
public:
    void add(const statistic_t& record) override;
    void remove(StatisticsProvider* provider) override;
    /// The first record whose name is exactly name, or null (borrowed).
    statistic_t* lookup(std::string_view name);
    /// Number of records held.
    size_t size() const { return records.size(); }

private:
    std::list<statistic_t> records;
};

/// A provider that registers with one collector at a time and leaves it when
/// destroyed, so that no collector keeps a record of a destroyed provider.
class AbstractStatisticsProvider : public StatisticsProvider {
public:
    AbstractStatisticsProvider() = default;
    AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
    AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;
    /// Leaves the collector, if any.
    ~AbstractStatisticsProvider() override;

    /// Leaves the current collector (its records of this provider go), then
    /// takes a counted reference to the new one (may be null).
    void setCollector(StatisticsCollector* collector);
    StatisticsCollector* getCollector() const { return collector.get(); }

protected:
    /// Adds a figure of this provider to the collector (nothing without one).
    void offer(int32_t id, const char* category, const char* name, const char* unit);

private:
    base::Pointer<StatisticsCollector> collector;
};
