// How long one run of the tool may take: HOOK_CHAIN_TOOL_TIMEOUT seconds
// when set, else no limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace hook_chain {

inline constexpr const char* tool_timeout_variable = "HOOK_CHAIN_TOOL_TIMEOUT";

struct ToolTimeLimit {
    std::chrono::nanoseconds duration;
    std::string seconds_text;  // as given, for messages
};

struct ToolTimeLimitChoice {
    std::optional<ToolTimeLimit> limit;  // nothing: no limit
    std::optional<std::string> error;    // why the value cannot be used
};

// `value` is the variable's value: digits with an optional fraction, above zero.
ToolTimeLimitChoice parse_tool_time_limit(const std::optional<std::string>& value);

// This process's limit, read once from its environment.
const ToolTimeLimitChoice& tool_time_limit();

}  // namespace hook_chain
