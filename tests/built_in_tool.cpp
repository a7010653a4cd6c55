// Compiled once per executable, so that the same suite sources can be built
// against different tools.
#include "tests/built_in_tool.hpp"

#include "built_in_tool_values.hpp"

namespace hook_chain {

BuiltInTool built_in_tool() {
    return BuiltInTool{
        .path = built_in_tool_values::path,
        .beside_name = built_in_tool_values::beside_name,
        .suite_build_path = built_in_tool_values::suite_build_path,
    };
}

}  // namespace hook_chain
