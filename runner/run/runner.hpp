// The runner's entry point: a suite hands over its command line and cases.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runner/case_entry.hpp"
#include "runner/case_observer.hpp"

namespace runner {

// Knobs a suite does not normally touch; the runner's own tests shorten them.
struct RunnerSettings {
    // How long a case may run in a multi-threaded run before it is reported
    // as running for over 60 seconds.
    std::chrono::nanoseconds slow_case_warning = std::chrono::seconds(60);
    // The suite's own check of its environment variables, made once before
    // any case runs (not for --help or --list). A message it returns ends
    // the run as an unusable runner variable does: the message on standard
    // error, status 101.
    std::function<std::optional<std::string>()> check_environment;
    CaseObserver case_observer;
};

// Reads the options, then prints help, lists, or runs the cases. Returns
// after success (the process then ends with status 0); ends the process
// itself with status 101 on every failure.
void runner_main(const std::vector<std::string>& args, const std::vector<CaseEntry>& cases,
                 const RunnerSettings& settings = {});

}  // namespace runner
