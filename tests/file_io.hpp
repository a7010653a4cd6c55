// Whole-file writes and reads for the fixtures and cases. Every failure ends
// the running case in the set-up failure form, reported at the caller's line.
#pragma once

#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

namespace hook_chain {

// Creates the file or truncates it, then writes all of `bytes`.
std::error_code try_write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads the whole file.
std::error_code try_read_file(const std::filesystem::path& path, std::string& bytes);

void write_file(const std::filesystem::path& path, std::string_view bytes,
                std::source_location where = std::source_location::current());

// Reads the whole file as text; bytes that are not valid UTF-8 are a failure.
std::string read_utf8_file(const std::filesystem::path& path,
                           std::source_location where = std::source_location::current());

// Creates `path` and its missing parents; an existing directory is fine.
void create_directories(const std::filesystem::path& path,
                        std::source_location where = std::source_location::current());

}  // namespace hook_chain
