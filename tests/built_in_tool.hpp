// The tool a suite executable was built to run, compiled into each suite
// executable from a header CMake generates for it (tests/CMakeLists.txt).
#pragma once

#include <string_view>

namespace hook_chain {

struct BuiltInTool {
    // Absolute, with native separators.
    std::string_view path;
    // When not empty: run from anywhere but `suite_build_path` (installed, or
    // moved), the suite runs the file of this name in its own folder instead.
    std::string_view beside_name;
    std::string_view suite_build_path;
};

BuiltInTool built_in_tool();

}  // namespace hook_chain
