/*
 * Keeps one owner per system file handle and builds whole-file reads and writes on top. The
 * helpers close explicitly on success, because the destructor discards a close error; the atomic
 * write adds a rename.
 */
#include "platform/file.hpp"

#include <string>
#include <utility>

#include "platform/process.hpp"

namespace platform {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, no_handle)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, no_handle);
    }
    return *this;
}

File::~File() { (void)close(); }

bool File::is_open() const { return handle_ != no_handle; }

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code error;
    File file = File::open(path, File::Access::write, error);
    if (error) return error;
    if ((error = file.write_all(bytes))) return error;
    return file.close();
}

std::error_code read_whole_file(const std::filesystem::path& path, std::string& bytes) {
    std::error_code error;
    File file = File::open(path, File::Access::read, error);
    if (error) return error;
    bytes.clear();
    if ((error = file.read_to_end(bytes))) return error;
    return file.close();
}

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary = path;
    // In process 42, "a.txt" gives "a.txt.tmp42" in the same folder, so the rename need not cross
    // file systems.
    temporary += ".tmp" + std::to_string(current_process_id());
    std::error_code error = write_whole_file(temporary, bytes);
    if (!error) error = replace_file(temporary, path);
    // Runs after a failed write or rename; the first error is returned, not the removal's.
    if (error) (void)remove_file(temporary);
    return error;
}

}  // namespace platform
