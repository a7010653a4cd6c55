#include "tests/file_io.hpp"

#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "runner/check.hpp"
#include "runner/utf8.hpp"
#include "tests/live_homes.hpp"

namespace hook_chain {

// Through the platform layer: files are never inherited by the tools the
// cases start, and long or non-ASCII paths work on Windows.
std::error_code try_write_file(const std::filesystem::path& path, std::string_view bytes) {
    return platform::write_whole_file(path, bytes);
}

std::error_code try_read_file(const std::filesystem::path& path, std::string& bytes) {
    return platform::read_whole_file(path, bytes);
}

void write_file(const std::filesystem::path& path, std::string_view bytes, std::source_location where) {
    if (const std::error_code error = try_write_file(path, bytes)) {
        runner::setup_failed_at(error, path, "writing the file", where);
    }
}

std::string read_utf8_file(const std::filesystem::path& path, std::source_location where) {
    std::string bytes;
    if (const std::error_code error = try_read_file(path, bytes)) {
        runner::setup_failed_at(error, path, "reading the file", where);
    }
    if (!runner::is_valid_utf8(bytes)) {
        runner::setup_failed_at("stream did not contain valid UTF-8", path, "reading the file", where);
    }
    return bytes;
}

void create_directories(const std::filesystem::path& path, std::source_location where) {
    // Making parents could bring back a home the stop path has just removed.
    std::error_code error;
    live_homes::create_inside([&] { error = platform::create_directories(path); });
    if (error) runner::setup_failed_at(error, path, "creating the directory", where);
}

}  // namespace hook_chain
