/*
 * Holds an exclusive lock on a file for as long as its handle stays open. try_lock opens the file,
 * refuses directories, links and non-disk files, tries the lock without waiting and passes the
 * result to lock_attempted. Since others may delete or rename the file meanwhile, still_at_path
 * checks that the path still names the locked one. unlock closes the handle, and remove_and_unlock
 * deletes the file first.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/file.hpp"
#include "platform/file_lock.hpp"
#include "platform/windows/windows_text.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace platform {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Joins the two 32-bit halves: high 1 and low 2 give 0x100000002.
std::uint64_t file_index(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

}  // namespace

FileLock FileLock::try_lock(const std::filesystem::path& path, bool create, Outcome& outcome, std::error_code& error) {
    std::wstring name;
    if ((error = windows::os_path(path, name))) return FileLock();
    // Shared for deletion, so the holder can remove the file it still holds.
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        create ? OPEN_ALWAYS : OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return open_failed(last_error(), create, outcome, error);
    FileLock lock(reinterpret_cast<std::intptr_t>(handle), path);
    // A link is refused, never followed, as O_NOFOLLOW does on POSIX.
    BY_HANDLE_FILE_INFORMATION information{};
    // The open above did not follow a link, so the link's own reparse attribute shows here.
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        error = {ERROR_BAD_FILE_TYPE, std::system_category()};
        return FileLock();
    }
    // The zeroed offset and the length of 1 select the first byte. Windows allows locking past the
    // end, so an empty file works too.
    OVERLAPPED at_start{};
    const DWORD lock_error =
        ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at_start)
            ? ERROR_SUCCESS
            : ::GetLastError();
    // A lock violation means that the byte is already locked. It is passed on as a flag with an
    // empty error, apart from real failures.
    return lock_attempted(std::move(lock), lock_error == ERROR_LOCK_VIOLATION,
                          lock_error == ERROR_SUCCESS || lock_error == ERROR_LOCK_VIOLATION
                              ? std::error_code()
                              : std::error_code(static_cast<int>(lock_error), std::system_category()),
                          outcome, error);
}

// False without an error means that the file is gone, is being deleted or has been replaced; an
// error means that the question could not be answered.
std::error_code FileLock::still_at_path(bool& at_path) const {
    at_path = false;
    // A file removed while open keeps its name until the last handle closes.
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle_of(handle_), FileStandardInfo, &standard, sizeof standard)) {
        return last_error();
    }
    if (standard.DeletePending) return {};
    BY_HANDLE_FILE_INFORMATION held{};
    if (!::GetFileInformationByHandle(handle_of(handle_), &held)) return last_error();
    std::wstring name;
    if (const std::error_code error = windows::os_path(path_, name)) return error;
    // Opened without following links, so a link now at the path is compared as itself and not as
    // its target.
    const HANDLE named = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        std::error_code error = last_error();
        if (is_not_found_error(error)) error.clear();
        return error;
    }
    BY_HANDLE_FILE_INFORMATION found{};
    const bool described = ::GetFileInformationByHandle(named, &found);
    const std::error_code error = described ? std::error_code() : last_error();
    ::CloseHandle(named);
    // A file index is unique only within its volume, so the serial numbers must match too.
    at_path = described && found.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
              file_index(found) == file_index(held);
    return error;
}

// Closing the handle drops the lock.
void FileLock::unlock() {
    // The exchange empties `handle_` first, so a repeated unlock does nothing.
    if (handle_ != no_handle) ::CloseHandle(handle_of(std::exchange(handle_, no_handle)));
}

// Deleting before unlocking keeps another process from taking the lock in between and then losing
// its file. A file already missing counts as removed, and the lock is dropped even when the
// deletion fails.
std::error_code FileLock::remove_and_unlock() {
    std::error_code error;
    if (handle_ != no_handle) {
        std::wstring name;
        if (!(error = windows::os_path(path_, name)) && !::DeleteFileW(name.c_str())) {
            error = {static_cast<int>(::GetLastError()), std::system_category()};
            if (is_not_found_error(error)) error.clear();
        }
    }
    unlock();
    return error;
}

}  // namespace platform
