/*
 * Reads environment variables as owned copies, keeping an unset variable (nullopt) apart from one
 * set to nothing.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

char path_list_separator() { return ':'; }

}  // namespace platform
