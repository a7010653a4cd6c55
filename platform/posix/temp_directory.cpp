/*
 * Takes the temporary directory from TMPDIR, or /tmp when that is unset or empty.
 */
#include "platform/temp_directory.hpp"

#include <cstdlib>

namespace platform {

const char* temp_directory_variable() { return "TMPDIR"; }

std::filesystem::path temp_directory() {
    const char* configured = std::getenv("TMPDIR");
    std::filesystem::path directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
    // Made absolute now, so a later change of working directory does not move it.
    if (directory.is_relative()) directory = std::filesystem::current_path() / directory;
    return directory;
}

}  // namespace platform
