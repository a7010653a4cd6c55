#include "platform/windows/windows_api.hpp"

#include <algorithm>

#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/file.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

namespace {

using windows::last_error;
using windows::win32_error;

EntryKind kind_of_attributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
    return EntryKind::file;
}

struct FindHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    FindHandle() = default;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
};

bool is_directory(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::error_code list_directory(const std::filesystem::path& directory, std::vector<DirectoryEntry>& entries) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(directory, name)) return error;
    std::wstring pattern = name;
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';

    WIN32_FIND_DATAW found;
    FindHandle search;
    search.handle = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Only a directory without even "." and ".." (a drive's root) matches
        // nothing; anything else is a failure to list.
        if (error == ERROR_FILE_NOT_FOUND && is_directory(name)) return {};
        return win32_error(error);
    }
    for (;;) {
        const std::wstring_view entry = found.cFileName;
        if (entry != L"." && entry != L"..") {
            try {
                entries.push_back({windows::narrow(entry), kind_of_attributes(found.dwFileAttributes)});
            } catch (const std::system_error& failure) {
                return failure.code();
            }
        }
        if (!::FindNextFileW(search.handle, &found)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return {};
            return win32_error(error);
        }
    }
}

std::error_code create_directories(const std::filesystem::path& directory) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(directory, name)) return error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        return is_directory(name) ? std::error_code() : win32_error(ERROR_ALREADY_EXISTS);
    }
    if (error != ERROR_PATH_NOT_FOUND) return win32_error(error);
    // A parent is missing: make it first. The root always exists, so this ends.
    const std::filesystem::path parent = directory.parent_path();
    if (parent.empty() || parent == directory) return win32_error(error);
    if (const std::error_code parent_error = platform::create_directories(parent)) return parent_error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_directory(name)) return {};
    return win32_error(error);
}

std::error_code make_directory_exclusive(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return win32_error(error);
}

std::error_code followed_entry_kind(const std::filesystem::path& path, std::optional<EntryKind>& kind) {
    kind.reset();
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const std::error_code error = last_error();
        return is_not_found_error(error) ? std::error_code() : error;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link is what it leads to, when that exists.
        const HANDLE target = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (target == INVALID_HANDLE_VALUE) {
            const std::error_code error = last_error();
            return is_not_found_error(error) ? std::error_code() : error;
        }
        BY_HANDLE_FILE_INFORMATION information;
        const bool described = ::GetFileInformationByHandle(target, &information);
        const std::error_code error = described ? std::error_code() : last_error();
        ::CloseHandle(target);
        if (error) return error;
        attributes = information.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    }
    kind = kind_of_attributes(attributes);
    return {};
}

std::error_code create_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(link, name)) return error;
    // The target keeps its own form (relative stays relative), with the
    // separators Windows reads.
    std::wstring target_text = target.wstring();
    std::replace(target_text.begin(), target_text.end(), L'/', L'\\');
    if (!::CreateSymbolicLinkW(name.c_str(), target_text.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return last_error();
    }
    return {};
}

std::error_code remove_entry(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    // A directory, or a link to one, is removed as a directory; a link's
    // target stays.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!::RemoveDirectoryW(name.c_str())) return last_error();
        return {};
    }
    // A read-only file cannot be deleted until the attribute is cleared.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(name.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    if (!::DeleteFileW(name.c_str())) return last_error();
    return {};
}

namespace detail {

std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
    kind = kind_of_attributes(attributes);
    return {};
}

std::error_code remove_empty_directory(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    if (!::RemoveDirectoryW(name.c_str())) return last_error();
    return {};
}

// A file open in another process without delete sharing gives a sharing
// violation; one already marked for deletion but still open gives "access
// denied", and its directory stays "not empty" until the last handle closes.
bool is_transient_removal_error(const std::error_code& error) {
    if (error.category() != std::system_category()) return false;
    switch (error.value()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_ACCESS_DENIED:
        case ERROR_DIR_NOT_EMPTY:
        case ERROR_LOCK_VIOLATION: return true;
        default: return false;
    }
}

}  // namespace detail

}  // namespace platform
