// The absolute path of the vorn executable under test, fixed at build time.
#pragma once

#include <string>
#include <string_view>

namespace hook_chain {

// As the build gives it, with native separators: the form that starts the tool.
std::string_view tool_exe_path();

// The same path with every backslash turned into a forward slash, as the
// agent host's settings name it.
std::string tool_settings_path();

}  // namespace hook_chain
