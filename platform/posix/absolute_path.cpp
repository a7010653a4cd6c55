/*
 * Tells absolute POSIX paths by their leading slash alone.
 */
#include "platform/absolute_path.hpp"

namespace platform {

// An empty path gives false; "~/x" does too.
bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

}  // namespace platform
