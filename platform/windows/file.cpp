/*
 * Opens, reads, writes, replaces, deletes and touches files through Win32 calls. File::open yields
 * an object holding a native handle that write_all and read_to_end use until close() gives it up;
 * on a closed object those two return ERROR_INVALID_HANDLE. The path-based functions convert their
 * paths with windows::os_path first. The tests at the end classify the error codes these calls
 * produce.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/file.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/windows_text.hpp"

#include <algorithm>

namespace platform {

namespace {

using windows::last_error;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

File File::open(const std::filesystem::path& path, Access access, std::error_code& error) {
    std::wstring name;
    if ((error = windows::os_path(path, name))) return File();
    // Any access other than the two below creates the file or empties an existing one. create_new
    // fails if the name is taken, and read requires the file to exist.
    DWORD disposition = CREATE_ALWAYS;
    if (access == Access::read) disposition = OPEN_EXISTING;
    if (access == Access::create_new) disposition = CREATE_NEW;
    // No security attributes: the handle is not inheritable. Others may
    // read, write, rename and delete meanwhile, as POSIX allows.
    const HANDLE handle = ::CreateFileW(name.c_str(), access == Access::read ? GENERIC_READ : GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_error();
        return File();
    }
    File file(reinterpret_cast<std::intptr_t>(handle));
    // A directory never opens here; a pipe or a device must not be read.
    if (access == Access::read && ::GetFileType(handle) != FILE_TYPE_DISK) {
        error = {ERROR_BAD_FILE_TYPE, std::system_category()};
        return File();
    }
    error.clear();
    return file;
}

std::error_code File::write_all(std::string_view bytes) {
    if (!is_open()) return {ERROR_INVALID_HANDLE, std::system_category()};
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB;
        // casting a size of 4 GiB directly would give 0. A short write just leaves more for the
        // next pass.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return last_error();
        bytes.remove_prefix(written);
    }
    return {};
}

// Appends to `bytes`, and `limit` applies to the total including what was there. Going over is not
// an error: the caller sees it by a size above `limit`. With a limit of 20000 and full reads into
// an empty string, it stops at 32768 bytes, and the excess is never more than one buffer.
std::error_code File::read_to_end(std::string& bytes, std::size_t limit) {
    if (!is_open()) return {ERROR_INVALID_HANDLE, std::system_category()};
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle_of(handle_), buffer, sizeof buffer, &got, nullptr)) return last_error();
        if (got == 0) return {};
        bytes.append(buffer, got);
        if (bytes.size() > limit) return {};
    }
}

std::error_code File::close() {
    if (!is_open()) return {};
    const HANDLE handle = handle_of(handle_);
    // Cleared before closing, so that a failed close is not tried again on a handle value the
    // system may have reused.
    handle_ = no_handle;
    if (!::CloseHandle(handle)) return last_error();
    return {};
}

// Copying is not allowed, so a move to another volume fails instead of becoming a copy that could
// be seen half done.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::wstring from_name;
    std::wstring to_name;
    if (const std::error_code error = windows::os_path(from, from_name)) return error;
    if (const std::error_code error = windows::os_path(to, to_name)) return error;
    if (!::MoveFileExW(from_name.c_str(), to_name.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
    return {};
}

// Unlike remove_entry, this leaves the read-only attribute alone and refuses directories.
std::error_code remove_file(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    if (!::DeleteFileW(name.c_str())) return last_error();
    return {};
}

std::error_code touch_file(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    // Creates a missing file empty and keeps an existing one's contents. The right to write
    // attributes is enough to set times.
    HANDLE file = ::CreateFileW(name.c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    std::error_code error;
    // The null arguments leave the creation and access times as they are; only the last write time
    // changes.
    if (!::SetFileTime(file, nullptr, nullptr, &now)) error = last_error();
    ::CloseHandle(file);
    return error;
}

bool is_exists_error(const std::error_code& error) {
    return error.value() == ERROR_FILE_EXISTS || error.value() == ERROR_ALREADY_EXISTS;
}

// Covers both a missing last component and a missing directory on the way to it.
bool is_not_found_error(const std::error_code& error) {
    return error.category() == std::system_category() &&
           (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND);
}

// Matches the code File::open sets when something opened for reading is not a disk file.
bool is_not_regular_file_error(const std::error_code& error) {
    return error.category() == std::system_category() && error.value() == ERROR_BAD_FILE_TYPE;
}

}  // namespace platform
