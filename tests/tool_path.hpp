// The vorn a run uses: the one HOOK_CHAIN_VORN names when it is set, else the
// one the executable was built to run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/built_in_tool.hpp"

namespace hook_chain {

inline constexpr const char* tool_variable = "HOOK_CHAIN_VORN";

struct ToolChoice {
    std::string path;                  // native separators; empty with an error
    std::optional<std::string> error;  // why the environment gives no usable path
};

// `variable` is HOOK_CHAIN_VORN's value; `own_path` where this executable
// runs from (nothing when unknown: the built-in path is then used as it is).
ToolChoice choose_tool(const std::optional<std::string>& variable, const BuiltInTool& built_in,
                       const std::optional<std::filesystem::path>& own_path);

// This process's choice, made once from its environment and location.
const ToolChoice& tool_choice();

// The chosen path, as it starts the tool. Only used once tool_choice() has
// no error (the run stops before any case otherwise).
std::string_view tool_exe_path();

// The same path with every backslash turned into a forward slash, as the
// agent host's settings name it.
std::string tool_settings_path();

}  // namespace hook_chain
