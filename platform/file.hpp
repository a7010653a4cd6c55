// Files opened for this process alone: no child process ever inherits one
// (close-on-exec on POSIX; a handle not marked inheritable on Windows, where
// the name goes to the wide API in its long-path form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

class File {
  public:
    enum class Access {
        read,        // an existing regular file; anything else is refused without waiting
        write,       // created, or emptied when it exists
        create_new,  // created; anything at the name, a link included, is left and refused
    };

    // Errors are in std::system_category() with the system's own numbers.
    static File open(const std::filesystem::path& path, Access access, std::error_code& error);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const;
    // Writes every byte (no buffering: the bytes reach the system at once).
    std::error_code write_all(std::string_view bytes);
    // Reads from the current position to the end, or until `bytes` holds
    // more than `limit` bytes (the rest then stays unread).
    std::error_code read_to_end(std::string& bytes, std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Closes the file and reports a failure to do so.
    std::error_code close();

  private:
    explicit File(std::intptr_t handle) : handle_(handle) {}
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
};

// Creates or empties the file and writes all of `bytes` to it.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes);
// Whether the error means that File::open with Access::create_new found
// something at the name.
bool is_exists_error(const std::error_code& error);
// Renames `from` to `to`, replacing a file already there in one step.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes one file (never a directory). Errors as for File::open.
std::error_code remove_file(const std::filesystem::path& path);
// Writes `bytes` to a new file beside `path`, then renames it over `path`:
// a reader sees the old file or the whole new one, never half of it.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// Creates the file when it is missing and sets its modification time to now.
std::error_code touch_file(const std::filesystem::path& path);
// Whether the error means that nothing is at the path: the entry or a
// directory on its path is missing, or a name on its path is a file (ENOTDIR
// on POSIX, ERROR_PATH_NOT_FOUND on Windows). The one rule of platform/ for
// "not found".
bool is_not_found_error(const std::error_code& error);
// Whether the error means that File::open refused to read what is there
// because it is not a regular file (a directory, FIFO, device or socket).
bool is_not_regular_file_error(const std::error_code& error);
// Reads the whole file into `bytes`.
std::error_code read_whole_file(const std::filesystem::path& path, std::string& bytes);

}  // namespace platform
