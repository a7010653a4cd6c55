/*
 * Turns the variable's text into a per-stream limit, read once per process; unset gives the
 * default, and refused text gives an error beside that same default.
 */
#include "tests/tool_output_limit.hpp"

#include "platform/environment.hpp"

namespace hook_chain {
namespace {

// Six digits already allow close to a TiB per stream.
constexpr std::size_t max_digits = 6;

}  // namespace

ToolOutputLimitChoice parse_tool_output_limit(const std::optional<std::string>& value) {
    if (!value) return {};
    const std::string& text = *value;
    const ToolOutputLimitChoice refused{
        .limit = {},
        .error = std::string(output_limit_variable) + " is `" + text + "`, should be a positive whole number of MiB.",
    };
    // Checking the length first keeps the sum at 999999 or less, so it cannot overflow. Leading
    // zeros count as digits here: "0000004" is refused.
    if (text.empty() || text.size() > max_digits) return refused;
    std::size_t mebibytes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return refused;
        mebibytes = mebibytes * 10 + static_cast<std::size_t>(c - '0');
    }
    if (mebibytes == 0) return refused;
    return ToolOutputLimitChoice{.limit = ToolOutputLimit{mebibytes}, .error = std::nullopt};
}

const ToolOutputLimitChoice& tool_output_limit() {
    static const ToolOutputLimitChoice choice = parse_tool_output_limit(platform::get_env(output_limit_variable));
    return choice;
}

}  // namespace hook_chain
