// Compiled once per executable, so that the same suite sources can be built
// against different tools: HOOK_CHAIN_TOOL_EXE_PATH is a string literal.
#include "tests/tool_path.hpp"

#include <algorithm>

#ifndef HOOK_CHAIN_TOOL_EXE_PATH
#error "HOOK_CHAIN_TOOL_EXE_PATH must name the vorn executable"
#endif

namespace hook_chain {

std::string_view tool_exe_path() { return HOOK_CHAIN_TOOL_EXE_PATH; }

std::string tool_settings_path() {
    std::string path(tool_exe_path());
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace hook_chain
