// The failure record: the text an aborting case leaves in its output, and the
// same form for the runner's own fatal stops.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "runner/check.hpp"

namespace runner {

// "\nthread '<name>' (<id>) panicked at <file>:<line>:<column>:\n<message>\n",
// then the backtrace when backtraces are on, or, for the first record of the
// process only, a note on how to turn them on.
std::string failure_record(const SourcePosition& where, std::string_view message, const std::string& backtrace = {});

// Whether failure records carry backtraces (TESTRUN_BACKTRACE set, not "0").
bool backtraces_enabled();

// Stops the runner: writes a failure record of the calling thread to standard
// error and ends the process with status 101.
[[noreturn]] void stop_runner(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace runner
