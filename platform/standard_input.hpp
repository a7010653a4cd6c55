// Standard input read as raw bytes, past every C buffer and without newline
// translation.
#pragma once

#include <string>

namespace platform {

// Reads standard input to its end. Throws std::system_error on failure.
std::string read_standard_input();

}  // namespace platform
