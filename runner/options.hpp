// RunnerOptions: what a run was asked for, as cli/ reads it from the command
// line and the runner's environment variables; read once and never changed
// afterwards. In the core, so that every layer above can take them.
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

}  // namespace runner
