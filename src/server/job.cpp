/*
 * Paces the progress reports of a running search by counting ticks, so that the figures are not
 * read on each one. Once the count passes the interval, tick refreshes the figures; if a whole
 * second has gone by, it sends a report and sets a new interval. sendProgress prints the figures
 * last read, so refreshFigures has to run before it.
 */
#include "server/job.h"

#include "base/bits.h"
#include "server/protocol.h"
#include "server/server_state.h"

#include <climits>
#include <cstdio>

namespace server {

Job::Job(const PropInfo& property) : AbstractJob(property)
{
    base::doNothing();
}

void Job::tick()
{
    if (count <= interval) {
        ++count;
        ++total;
        return;
    }
    refreshFigures();
    int64_t elapsed = (process.wallMillis - lastReport) / 1000;
    if (elapsed > 0) {
        sendProgress();
        lastReport = process.wallMillis;
        // The count covers the ticks since the last check, while elapsed runs from the last
        // report: 4001 ticks and 2 seconds give 2000.
        interval = static_cast<int32_t>(count / elapsed);
    } else if (interval <= INT32_MAX / 2) {
        interval *= 2;
    }
    count = 1;
    ++total;
}

void Job::reportError(const char* message)
{
    // The "%s" keeps a percent sign in the message from being read as a format.
    throw ProtocolError("%s", message);
}

void Job::refreshFigures()
{
    base::getHostMemory(host);
    base::getProcessUsage(process);
}

void Job::sendProgress()
{
    // The first report that finds the "Load" statistic shows 0. The record is
    // looked up each time, as the store that offers it may have gone.
    int32_t load = 0;
    statistic_t* record = getStatistics() != nullptr ? getStatistics()->lookup("Load") : nullptr;
    if (record != nullptr) {
        if (loadFound) load = record->provider->get(record->id);
        loadFound = true;
    }
    char line[320];
    snprintf(line, sizeof(line), "progress\n%d %lld %lld %lld %lld %lld %lld %lld %lld %lld .\n", load,
             static_cast<long long>(process.virtualKiB), static_cast<long long>(process.residentKiB),
             static_cast<long long>(host.zero), static_cast<long long>(host.free),
             static_cast<long long>(process.zero), static_cast<long long>(host.swapAvailable),
             static_cast<long long>(process.userMillis), static_cast<long long>(process.systemMillis),
             static_cast<long long>(process.wallMillis));
    write(line);
    flush();
}

} // namespace server
