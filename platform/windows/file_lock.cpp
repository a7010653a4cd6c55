#include "platform/windows/windows_api.hpp"

#include "platform/file.hpp"
#include "platform/file_lock.hpp"
#include "platform/windows/windows_text.hpp"

#include <string>
#include <utility>

namespace platform {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileLock FileLock::try_lock(const std::filesystem::path& path, bool create, Outcome& outcome, std::error_code& error) {
    std::wstring name;
    if ((error = windows::os_path(path, name))) return FileLock();
    // Shared for deletion, so the holder can remove the file it still holds.
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return open_failed({static_cast<int>(::GetLastError()), std::system_category()}, create, outcome, error);
    }
    FileLock lock(reinterpret_cast<std::intptr_t>(handle), path);
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        error = {ERROR_BAD_FILE_TYPE, std::system_category()};
        return FileLock();
    }
    OVERLAPPED at_start{};
    const DWORD lock_error =
        ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at_start)
            ? ERROR_SUCCESS
            : ::GetLastError();
    return lock_attempted(std::move(lock), lock_error == ERROR_LOCK_VIOLATION,
                          lock_error == ERROR_SUCCESS || lock_error == ERROR_LOCK_VIOLATION
                              ? std::error_code()
                              : std::error_code(static_cast<int>(lock_error), std::system_category()),
                          outcome, error);
}

// Closing the handle drops the lock.
void FileLock::unlock() {
    if (handle_ != no_handle) ::CloseHandle(handle_of(std::exchange(handle_, no_handle)));
}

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
