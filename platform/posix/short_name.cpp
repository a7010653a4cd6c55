/*
 * Reports no short name for any path, without consulting the file system.
 */
#include "platform/short_name.hpp"

namespace platform {

std::error_code short_name(const std::filesystem::path&, std::optional<std::string>& name) {
    name.reset();
    return {};
}

}  // namespace platform
