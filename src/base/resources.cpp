/*
 * Collects time and memory figures of the process and the host from the system and converts them
 * to milliseconds and KiB. Each query is checked on its own, so one that fails leaves the others
 * usable.
 */
#include "base/resources.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>

namespace base {

namespace {

int64_t millis(const timeval& tv)
{
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Virtual and resident size in pages, from /proc/self/statm.
bool readStatm(int64_t& sizePages, int64_t& residentPages)
{
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return false;
    long long size = 0;
    long long resident = 0;
    // Both numbers must be read; the caller uses the outputs only when this returns true.
    bool ok = fscanf(f, "%lld %lld", &size, &resident) == 2;
    fclose(f);
    sizePages = size;
    residentPages = resident;
    return ok;
}

} // namespace

void getProcessUsage(ProcessUsage& usage)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    usage.wallMillis = millis(now);

    int64_t sizePages = 0;
    int64_t residentPages = 0;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && readStatm(sizePages, residentPages)) {
        // The product is formed before the shift: 10 pages of 4096 bytes give 40960 >> 10 = 40
        // KiB.
        usage.virtualKiB = sizePages * page >> 10;
        usage.residentKiB = residentPages * page >> 10;
        usage.zero = 0;
    }

    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) == 0) {
        usage.userMillis = millis(ru.ru_utime);
        usage.systemMillis = millis(ru.ru_stime);
    }
}

void getHostMemory(HostMemory& memory)
{
    // Clearing first makes the figures 0 when sysinfo fails, and the sums below then come out as 0
    // too.
    memory = HostMemory{};
    struct sysinfo info{};
    if (sysinfo(&info) == 0) {
        // sysinfo counts memory in units of mem_unit bytes; 0 is taken as plain bytes.
        int64_t unit = info.mem_unit ? info.mem_unit : 1;
        memory.physical = static_cast<int64_t>(info.totalram) * unit >> 10;
        memory.free = static_cast<int64_t>(info.freeram) * unit >> 10;
        memory.swapTotal = static_cast<int64_t>(info.totalswap) * unit >> 10;
        memory.swapAvailable = static_cast<int64_t>(info.freeswap) * unit >> 10;
    }
    memory.physicalAndSwap = memory.physical + memory.swapTotal;
    memory.freeAndSwap = memory.free + memory.swapAvailable;
}

} // namespace base

const char* base_error_text(int code)
{
    return strerror(code);
}

double base_processor_seconds()
{
    // POSIX fixes the clock rate at one million ticks per second.
    return static_cast<double>(static_cast<unsigned long>(clock())) / 1e6;
}
