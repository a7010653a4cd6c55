/*
 * Takes the temporary directory from the environment, an empty value counting as unset, and makes
 * it absolute.
 */
#include "platform/temp_directory.hpp"

#include <cstdlib>

namespace platform {

const char* temp_directory_variable() { return "TMPDIR"; }

std::error_code temp_directory(std::filesystem::path& directory) {
    const char* configured = std::getenv("TMPDIR");
    directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
    if (!directory.is_relative()) return {};
    std::error_code error;
    const std::filesystem::path working = std::filesystem::current_path(error);
    // In /work, `scratch` becomes /work/scratch; on error `directory` stays relative.
    if (!error) directory = working / directory;
    return error;
}

}  // namespace platform
