/*
 * Reads and writes whole files through platform calls that report failure as an error code, and
 * turns those codes into exceptions that name the file. A missing file on reading is the
 * exception: it comes back as an empty optional, so callers can tell absence from failure.
 * Replacement writes a sibling first and renames it last.
 */
#include "vorn/text_file.hpp"

#include "platform/file.hpp"
#include "platform/text.hpp"

#include <random>
#include <stdexcept>
#include <system_error>

namespace vorn {

namespace {

std::runtime_error file_error(const std::string& what, const std::filesystem::path& path,
                              const std::error_code& error) {
    return std::runtime_error(what + " " + platform::path_to_utf8(path) + ": " +
                              platform::system_error_text(error.value()));
}

// Concurrent hooks may replace the same file; each needs its own temporary.
std::filesystem::path unique_sibling(const std::filesystem::path& path) {
    std::random_device entropy;
    // The cast must precede the shift, as shifting a 32-bit unsigned int by 32 is undefined. High
    // draw 1 and low draw 2 give 4294967298.
    const unsigned long long tag = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
    std::filesystem::path sibling = path;
    // Appending with += keeps the sibling in the same folder, so the rename stays within one
    // directory.
    sibling += ".tmp-" + std::to_string(tag);
    return sibling;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::string bytes;
    if (const std::error_code error = platform::read_whole_file(path, bytes)) {
        if (platform::is_not_found_error(error)) return std::nullopt;
        if (platform::is_not_regular_file_error(error)) {
            throw std::runtime_error("cannot read " + platform::path_to_utf8(path) + ": not a regular file");
        }
        throw file_error("cannot read", path, error);
    }
    return bytes;
}

void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = unique_sibling(path);
    if (const std::error_code error = platform::write_whole_file(temporary, bytes)) {
        (void)platform::remove_file(temporary);
        // Names the temporary because `path` is still untouched here.
        throw file_error("cannot write", temporary, error);
    }
    if (const std::error_code error = platform::replace_file(temporary, path)) {
        (void)platform::remove_file(temporary);
        throw file_error("cannot replace", path, error);
    }
}

void write_empty_file(const std::filesystem::path& path) {
    if (const std::error_code error = platform::write_whole_file(path, {})) {
        throw file_error("cannot create", path, error);
    }
}

}  // namespace vorn
