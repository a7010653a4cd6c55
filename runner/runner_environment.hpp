// The runner's own environment variables (TESTRUN_*), all read here and
// nowhere else; what each value means is decided where it is used.
#pragma once

#include <optional>
#include <string>

#include "runner/environment_lookup.hpp"
#include "runner/environment_names.hpp"

namespace runner {

// Each variable as set (nothing when unset), uninterpreted.
struct RunnerEnvironment {
    std::optional<std::string> threads;
    std::optional<std::string> no_capture;
    std::optional<std::string> shuffle;
    std::optional<std::string> shuffle_seed;
    std::optional<std::string> time_unit;
    std::optional<std::string> time_integration;
    std::optional<std::string> time_doc;
    std::optional<std::string> unstable;
    std::optional<std::string> backtrace;
};

RunnerEnvironment read_runner_environment(const EnvironmentLookup& lookup);

// The process's own, read on first use and never again.
const RunnerEnvironment& runner_environment();

}  // namespace runner
