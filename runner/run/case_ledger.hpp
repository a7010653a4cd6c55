// Which cases of the run are running and which have finished, as the
// workers see it, for the report a stop request leaves behind. Once a stop
// request has arrived, a case that ends never gets a result of its own: the
// tools it ran were ended by the stop, so its end says nothing about it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/report/reporter.hpp"

namespace runner::case_ledger {

// From now on the ledger also keeps a copy of each finished case. Called
// before any case runs.
void keep_results();

// Notes that `entry` starts now, capturing into `output` (which must live
// until close). Returns the ticket for close.
std::uint64_t open(const CaseEntry& entry, const std::string& output);

// Notes that the case has finished with `completed`. After a stop request
// this never returns: the case stays running in the ledger and the calling
// thread waits for the process to end.
void close(std::uint64_t ticket, const CompletedCase& completed);

// Notes a case that finished without running (an ignored one).
void record(const CompletedCase& completed);

struct RunningCase {
    CaseEntry entry;
    std::chrono::nanoseconds elapsed{0};
    std::string output;  // captured so far
};

struct Snapshot {
    std::vector<CompletedCase> finished;  // in the order they finished
    std::vector<RunningCase> running;     // in the order they started
};

Snapshot snapshot();

}  // namespace runner::case_ledger
