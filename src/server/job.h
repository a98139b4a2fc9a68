// Job: the command server's query job. It throws the model checker's
// refusals as protocol errors and writes progress reports while a search
// runs, paced by the clock to about one a second.
#pragma once

#include <cstdint>

#include "base/resources.h"
#include "verifier/abstract_job.h"

namespace server {

/// One query being checked for a modelCheck request.
class Job : public AbstractJob {
public:
    explicit Job(const PropInfo& property);

    /// Counts an explored state; now and then checks the clock and, when a
    /// second or more has passed since the last report, sends one.
    void tick() override;
    /// Throws ProtocolError with the message as plain text.
    [[noreturn]] void reportError(const char* message) override;

    /// Reads the host and process figures again.
    void refreshFigures();
    /// Writes one progress report from the figures last read, and flushes.
    void sendProgress();

    int32_t getTotal() const { return total; }

private:
    bool loadFound = false;  // the "Load" statistic was seen by an earlier report
    int32_t count = 0;       // ticks since the last time check
    int32_t interval = 0;    // ticks allowed between two time checks
    int32_t total = 0;       // ticks since the job began
    base::HostMemory host{};
    base::ProcessUsage process{};
    int64_t lastReport = 0;  // wall-clock milliseconds of the last report
};

} // namespace server
