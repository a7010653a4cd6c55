// Reading the argument list into RunnerOptions: the scan (option syntax) and
// the interpretation (values, the unstable gate, environment variables).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "runner/cli/options.hpp"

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
// call for it, the runner's environment variables through `get_env`.
using EnvLookup = std::optional<std::string> (*)(const std::string& name);
CommandLineOutcome read_command_line(const std::vector<std::string>& args, EnvLookup get_env);

// Parses an unsigned decimal number with an optional leading "+", giving the
// number error texts on failure.
struct NumberError {
    std::string text;
};
std::variant<std::uint64_t, NumberError> parse_unsigned(const std::string& text);

}  // namespace runner
