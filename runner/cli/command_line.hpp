// Reading the argument list into RunnerOptions: the scan (option syntax) and
// the interpretation (values, the unstable gate, environment variables).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner/options.hpp"
#include "runner/runner_environment.hpp"

namespace runner {

// Where the command line led: print help, or run/list with these options.
struct ShowHelp {};
// A wrong command line: "error: " + message on standard error, status 101.
struct CommandLineError {
    std::string message;
};
// A bad value of one of the runner's environment variables: reported like a
// failure of the runner's own thread, status 101.
struct EnvironmentError {
    std::string message;
};

using CommandLineOutcome = std::variant<RunnerOptions, ShowHelp, CommandLineError, EnvironmentError>;

// Reads the options from `args` (program path first) and, where the options
// call for it, the runner's environment variables from `environment`.
CommandLineOutcome read_command_line(const std::vector<std::string>& args, const RunnerEnvironment& environment);

}  // namespace runner
