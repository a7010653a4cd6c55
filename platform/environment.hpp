// The process's environment variables.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of an environment variable, or nothing when unset.
std::optional<std::string> get_env(const std::string& name);

// What separates the directories of a list in one variable (TERMINFO_DIRS):
// ':' on POSIX, ';' on Windows, where a path holds ':' after its drive letter.
char path_list_separator();

}  // namespace platform
