// RunnerOptions: the command line and the runner's environment variables,
// read once and never changed afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/case_entry.hpp"

namespace runner {

enum class IgnoredMode { yes, no, only };
enum class ColorMode { auto_detect, always, never };
enum class ReportFormat { pretty, terse, json, junit };

struct TimeLimit {
    std::chrono::nanoseconds warn;
    std::chrono::nanoseconds critical;
};

struct TimeSettings {
    bool fail_on_excess = false;
    TimeLimit unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    TimeLimit integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
    TimeLimit doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

    // The limits that apply to a case of `kind` (unknown: 60 s and 120 s).
    TimeLimit limit_for(CaseKind kind) const;
};

struct RunnerOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored_mode = IgnoredMode::no;
    bool run_cases = true;
    bool run_benchmarks = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColorMode color = ColorMode::auto_detect;
    ReportFormat format = ReportFormat::pretty;
    bool show_output = false;
    std::optional<std::size_t> test_threads;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    bool fail_fast = false;
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    std::optional<TimeSettings> time_settings;
    bool unstable_enabled = false;
};

// The runner's environment variables, all under one prefix.
namespace env {
inline constexpr const char* threads = "TESTRUN_THREADS";
inline constexpr const char* no_capture = "TESTRUN_NOCAPTURE";
inline constexpr const char* shuffle = "TESTRUN_SHUFFLE";
inline constexpr const char* shuffle_seed = "TESTRUN_SHUFFLE_SEED";
inline constexpr const char* time_unit = "TESTRUN_TIME_UNIT";
inline constexpr const char* time_integration = "TESTRUN_TIME_INTEGRATION";
inline constexpr const char* time_doc = "TESTRUN_TIME_DOC";
inline constexpr const char* unstable = "TESTRUN_UNSTABLE";
inline constexpr const char* backtrace = "TESTRUN_BACKTRACE";
}  // namespace env

}  // namespace runner
