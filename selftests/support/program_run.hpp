// Starting a program and collecting what it printed and its exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.hpp"

namespace selftest {

struct ProgramRun {
    std::string out;
    std::string err;
    std::int32_t exit_code = -1;
};

struct ProgramInput {
    // Written to standard input, which is then closed.
    std::string_view stdin_bytes;
    // When set, standard output is read until it holds this text and then
    // closed, so that the program's later writes find no reader; an empty
    // text closes it before the program starts. `out` holds what was read.
    std::optional<std::string> stdout_closed_after;
};

// Runs `request` to its end. Throws std::system_error when a step fails.
ProgramRun run_program(platform::SpawnRequest request, const ProgramInput& input = {});

}  // namespace selftest
