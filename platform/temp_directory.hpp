// The system's temporary directory.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// The platform's temporary directory, made absolute. When the system cannot
// give it (on Windows: a TMP or TEMP too long for it), the error is returned
// and `directory` names the one it was asked to use, so that the caller can
// say what to fix.
std::error_code temp_directory(std::filesystem::path& directory);
// The environment variable that, set for a child, names its temporary
// directory before any other: TMPDIR on POSIX, TMP on Windows.
const char* temp_directory_variable();

}  // namespace platform
