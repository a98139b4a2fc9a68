/*
 * Keeps figure descriptions in a list searched front to back. A record is filed under its
 * provider's address, and the provider takes its records out by that same address when it changes
 * collector or is destroyed.
 */
#include "search/statistics.h"

void DefaultStatisticsCollector::add(const statistic_t& record)
{
    records.push_back(record);
}

void DefaultStatisticsCollector::remove(StatisticsProvider* provider)
{
    records.remove_if([provider](const statistic_t& r) { return r.provider == provider; });
}

statistic_t* DefaultStatisticsCollector::lookup(std::string_view name)
{
    for (statistic_t& r : records)
        if (r.name == name)
            return &r;
    return nullptr;
}

AbstractStatisticsProvider::~AbstractStatisticsProvider()
{
    if (collector)
        collector->remove(this);
}

void AbstractStatisticsProvider::setCollector(StatisticsCollector* next)
{
    // Hold the new collector before the old one may go.
    base::Pointer<StatisticsCollector> taken(next);
    // Even when next is the collector already held, the records go, so figures must be offered
    // again after each call.
    if (collector)
        collector->remove(this);
    collector = taken;
}

void AbstractStatisticsProvider::offer(int32_t id, const char* category, const char* name, const char* unit)
{
    if (!collector)
        return;
    statistic_t record;
    record.id = id;
    record.provider = this;
    record.category = category;
    record.name = name;
    record.unit = unit;
    collector->add(record);
}
