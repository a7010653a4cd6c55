/*
 * Decides once per process which vorn to run, trying the environment variable, then a tool beside
 * the executable, then the built-in path.
 */
#include "tests/tool_path.hpp"

#include <algorithm>

#include "platform/absolute_path.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace hook_chain {

ToolChoice choose_tool(const std::optional<std::string>& variable, const BuiltInTool& built_in,
                       const std::optional<std::filesystem::path>& own_path) {
    // A set variable settles the choice: a relative path is an error and does not fall back to the
    // built-in tool.
    if (variable) {
        if (!platform::is_absolute_path(*variable)) {
            return ToolChoice{
                .path = {},
                .error = std::string(tool_variable) + " is `" + *variable + "`, should be an absolute path.",
            };
        }
        return ToolChoice{.path = *variable, .error = std::nullopt};
    }
    // A suite running from somewhere other than its build path takes the tool next to it:
    // /pack/suite with the beside name vorn gives /pack/vorn. The paths are compared as text, so
    // another spelling of the build path counts as a different place.
    if (!built_in.beside_name.empty() && own_path && platform::path_to_utf8(*own_path) != built_in.suite_build_path) {
        const std::filesystem::path beside = own_path->parent_path() / platform::path_from_utf8(built_in.beside_name);
        return ToolChoice{.path = platform::path_to_utf8(beside), .error = std::nullopt};
    }
    return ToolChoice{.path = std::string(built_in.path), .error = std::nullopt};
}

const ToolChoice& tool_choice() {
    static const ToolChoice choice = [] {
        const BuiltInTool built_in = built_in_tool();
        std::optional<std::filesystem::path> own_path;
        // Only a suite that may run the tool beside it needs to know where it is.
        if (!built_in.beside_name.empty()) own_path = platform::executable_path();
        return choose_tool(platform::get_env(tool_variable), built_in, own_path);
    }();
    return choice;
}

// The view points into the static choice, so it does not dangle when the caller returns.
std::string_view tool_exe_path() { return tool_choice().path; }

std::string tool_settings_path() {
    std::string path(tool_exe_path());
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace hook_chain
