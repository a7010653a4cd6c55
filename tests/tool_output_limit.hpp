// How much of each output stream of one tool run is kept:
// HOOK_CHAIN_OUTPUT_LIMIT MiB when set, else 4 MiB. A tool that prints more
// fails its case; what it printed past the limit is read and dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace hook_chain {

inline constexpr const char* output_limit_variable = "HOOK_CHAIN_OUTPUT_LIMIT";

struct ToolOutputLimit {
    std::size_t mebibytes = 4;

    std::size_t bytes() const { return mebibytes << 20; }
};

struct ToolOutputLimitChoice {
    ToolOutputLimit limit;
    std::optional<std::string> error;  // why the value cannot be used
};

// `value` is the variable's value: a whole number of MiB, above zero.
ToolOutputLimitChoice parse_tool_output_limit(const std::optional<std::string>& value);

// This process's limit, read once from its environment.
const ToolOutputLimitChoice& tool_output_limit();

}  // namespace hook_chain
