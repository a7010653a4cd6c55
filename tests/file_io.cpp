#include "tests/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "runner/check.hpp"
#include "runner/utf8.hpp"
#include "tests/live_homes.hpp"

namespace hook_chain {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::error_code last_error() {
    // errno can be 0 after a short read or write that set no error code.
    return as_os_error(std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
}

File open_file(const std::filesystem::path& path, bool for_writing) {
    errno = 0;
#ifdef _WIN32
    return File(_wfopen(path.c_str(), for_writing ? L"wb" : L"rb"));
#else
    return File(std::fopen(path.c_str(), for_writing ? "wb" : "rb"));
#endif
}

}  // namespace

std::error_code as_os_error(std::error_code error) {
#ifdef _WIN32
    // errno values are no Windows error codes; keep them generic there.
    return error;
#else
    if (error.category() == std::generic_category()) return std::error_code(error.value(), std::system_category());
    return error;
#endif
}

std::error_code try_write_file(const std::filesystem::path& path, std::string_view bytes) {
    File file = open_file(path, true);
    if (!file) return last_error();
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return last_error();
    }
    errno = 0;
    if (std::fclose(file.release()) != 0) return last_error();
    return {};
}

std::error_code try_read_file(const std::filesystem::path& path, std::string& bytes) {
    File file = open_file(path, false);
    if (!file) return last_error();
    bytes.clear();
    char buffer[16384];
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return last_error();
            return {};
        }
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes, std::source_location where) {
    if (const std::error_code error = try_write_file(path, bytes)) {
        runner::setup_failed(error, where);
    }
}

std::string read_utf8_file(const std::filesystem::path& path, std::source_location where) {
    std::string bytes;
    if (const std::error_code error = try_read_file(path, bytes)) {
        runner::setup_failed(error, where);
    }
    if (!runner::is_valid_utf8(bytes)) {
        runner::setup_failed("stream did not contain valid UTF-8", where);
    }
    return bytes;
}

void create_directories(const std::filesystem::path& path, std::source_location where) {
    // Making parents could bring back a home the stop path has just removed.
    std::error_code error;
    live_homes::create_inside([&] { std::filesystem::create_directories(path, error); });
    if (error) runner::setup_failed(as_os_error(error), where);
}

}  // namespace hook_chain
