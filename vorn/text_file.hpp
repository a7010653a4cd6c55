// Whole-file reads and writes for the tool's small state files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// The file's bytes, or nothing when it does not exist. Throws
// std::runtime_error when it exists but cannot be read, and for anything but
// a regular file (which is never opened in a way that could wait).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to a fresh temporary file beside `path` and renames it over
// `path`, so that readers see the old content or the new, never a torn file.
// Throws std::runtime_error on failure (the temporary file is removed).
void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` as an empty file, truncating it when present. Throws
// std::runtime_error on failure.
void write_empty_file(const std::filesystem::path& path);

}  // namespace vorn
