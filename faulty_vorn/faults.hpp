// The misbehaviours the fault tool can put on: each belongs to one
// subcommand and changes the stand-in's result or the files it left.
#pragma once

#include <cstddef>
#include <string_view>

#include "faulty_vorn/tool_run.hpp"

namespace faulty_vorn {

enum class Run {
    stand_in,         // run the stand-in, then apply the fault
    replaced,         // read the input, then apply the fault instead of a run
    without_reading,  // apply the fault at once, leaving the input unread
    reading_part,     // read the first part_read_bytes of the input, then apply the fault
};

// How much of its input a Run::reading_part fault takes: less than any hook
// payload.
inline constexpr std::size_t part_read_bytes = 20;

struct Fault {
    std::string_view name;
    std::string_view subcommand;  // empty: every subcommand
    Run run = Run::stand_in;
    void (*apply)(ToolRun& run) = nullptr;
};

// The fault of that name, or nullptr when there is none.
const Fault* find_fault(std::string_view name);

}  // namespace faulty_vorn
