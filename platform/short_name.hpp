// The short (8.3) name Windows may give an entry besides its own, such as
// `LONG~1` for `long-agent-name`: it opens the same entry, so code that
// matches names must not take it for another.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// The short name of the entry at `path` (UTF-8), or nothing when it has none:
// always on POSIX; on Windows when its own name is short already or the
// volume makes no short names.
std::error_code short_name(const std::filesystem::path& path, std::optional<std::string>& name);

}  // namespace platform
