// What one run of the tool hands back to its caller, open to perturbation.
#pragma once

#include <cstdint>
#include <string>

namespace faulty_vorn {

struct ToolRun {
    std::string out;
    std::string err;
    std::int32_t exit_code = 0;
    // Killed (platform::kill_current_process) after the outputs are written.
    bool killed = false;
};

}  // namespace faulty_vorn
