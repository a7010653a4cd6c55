// The Reporter interface that listing and the run loop drive, and the records
// it is handed. Every operation may throw OutputError.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runner/case_entry.hpp"

namespace runner {

enum class ResultKind { passed, failed, failed_with_message, ignored, failed_time_limit };

struct CaseResult {
    ResultKind kind = ResultKind::passed;
    std::string message;  // for failed_with_message
};

struct CompletedCase {
    CaseEntry entry;
    CaseResult result;
    std::optional<std::chrono::nanoseconds> exec_time;  // shown only with --report-time
    std::string output;                                 // captured bytes; empty when not captured
    std::chrono::nanoseconds duration{0};               // always measured
};

struct DiscoveryState {
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

struct FinishedCase {
    CaseEntry entry;
    std::string output;
};

struct RunState {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<std::chrono::nanoseconds> exec_time;
    std::vector<FinishedCase> failures;
    std::vector<FinishedCase> passes;
    std::vector<FinishedCase> ignored_cases;
    std::vector<FinishedCase> time_limit_failures;
    bool show_output = false;
};

class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void discovery_start() = 0;
    virtual void case_discovered(const CaseEntry& entry, std::string_view kind_word) = 0;
    virtual void discovery_finish(const DiscoveryState& state) = 0;
    virtual void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual void case_start(const CaseEntry& entry) = 0;
    virtual void case_timeout(const CaseEntry& entry) = 0;
    virtual void case_result(const CompletedCase& completed, const RunState& state) = 0;
    // Returns whether no case failed.
    virtual bool run_finish(const RunState& state) = 0;
};

}  // namespace runner
