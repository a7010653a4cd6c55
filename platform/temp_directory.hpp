// The system's temporary directory.
#pragma once

#include <filesystem>

namespace platform {

// The platform's temporary directory, made absolute. Throws
// std::filesystem::filesystem_error naming the configured directory when the
// system cannot give it (on Windows: a TMP or TEMP too long for it).
std::filesystem::path temp_directory();
// The environment variable that, set for a child, names its temporary
// directory before any other: TMPDIR on POSIX, TMP on Windows.
const char* temp_directory_variable();

}  // namespace platform
