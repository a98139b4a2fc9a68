// Process and host resource figures for the system-information reply and the
// progress report, read from /proc, getrusage and sysinfo in 64 bits.
#pragma once

#include <cstdint>

namespace base {

/// Figures of the running process, in this order.
struct ProcessUsage {
    int64_t virtualKiB;
    int64_t residentKiB;
    int64_t zero;          // always 0
    int64_t userMillis;
    int64_t systemMillis;
    int64_t wallMillis;    // since the epoch
};

/// Figures of the host, all in KiB, in this order.
struct HostMemory {
    int64_t physical;
    int64_t free;
    int64_t zero;          // always 0
    int64_t swapTotal;
    int64_t swapAvailable;
    int64_t physicalAndSwap;
    int64_t freeAndSwap;
};

/// Fills the process figures; a figure the system cannot give keeps its
/// previous value (the wall clock is always written). Never throws.
void getProcessUsage(ProcessUsage& usage);

/// Fills every host figure; a figure the host cannot give is 0. Never throws.
void getHostMemory(HostMemory& memory);

} // namespace base

/// The system's description of an error number.
const char* base_error_text(int code);
/// Seconds of processor time used so far.
double base_processor_seconds();
