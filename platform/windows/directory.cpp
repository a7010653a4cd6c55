/*
 * Lists, creates, links, moves and removes directory entries through Win32 calls, reporting
 * failures as std::error_code values. The path-based functions first turn their path into a system
 * name with windows::os_path, then act on that name. The detail part works by handle instead:
 * RemovalDirectory holds an open directory, and its children are opened or deleted relative to
 * that handle, so renaming a parent meanwhile does not redirect the work. A removal goes from
 * open_path to list, then open_child for each entry to learn whether to descend, then
 * remove_child. NT status codes are mapped to Win32 ones, so the same error tests serve both
 * parts.
 */
#include "platform/windows/windows_api.hpp"

#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/file.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

namespace {

using windows::last_error;
using windows::win32_error;

// The reparse bit is tested first because a junction or directory link carries the directory bit
// as well: attributes 0x410 (0x400 reparse, 0x10 directory) give link, not directory. Testing in
// the other order would let a caller walk through links.
EntryKind kind_of_attributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::directory;
    return EntryKind::file;
}

// Owns a search handle, which must be released with FindClose and not CloseHandle. Copying is
// deleted so that one search is not closed twice.
struct FindHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    FindHandle() = default;
    ~FindHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
};

// Does not follow links, but a junction or directory link has the directory bit itself and so
// counts as a directory, even when its target is gone. Any failure to read the attributes gives
// false.
bool is_directory(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Appends to `entries` without clearing it, and what was added before a failure stays there. The
// order is whatever the file system returns.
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
    // The first entry is already in `found` from opening the search, so each pass handles an entry
    // before asking for the next.
    for (;;) {
        const std::wstring_view entry = found.cFileName;
        if (entry != L"." && entry != L"..") {
            // A name that cannot be converted ends the listing with the conversion's error, rather
            // than letting the exception leave a function that reports by return value.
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

// Tries the directory itself first and goes to the parents only when one is missing. With only a
// present, a/b/c fails with ERROR_PATH_NOT_FOUND, the recursion makes a/b, and the second attempt
// makes c. Parents made before a later failure are left in place.
std::error_code create_directories(const std::filesystem::path& directory) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(directory, name)) return error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        // An existing directory counts as success; a file of that name is an error.
        return is_directory(name) ? std::error_code() : win32_error(ERROR_ALREADY_EXISTS);
    }
    if (error != ERROR_PATH_NOT_FOUND) return win32_error(error);
    // A parent is missing: make it first. The root always exists, so this ends.
    const std::filesystem::path parent = directory.parent_path();
    // A single relative name has an empty parent and a root is its own parent; in both cases there
    // is nothing further up to create, and recursing would not end.
    if (parent.empty() || parent == directory) return win32_error(error);
    if (const std::error_code parent_error = platform::create_directories(parent)) return parent_error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    error = ::GetLastError();
    // The directory can exist by now although it was missing at first: another process may have
    // made it, or the path ended in a separator, since the parent of a/b/ is a/b and the recursion
    // then made it.
    if (error == ERROR_ALREADY_EXISTS && is_directory(name)) return {};
    return win32_error(error);
}

// Succeeds only if this call created the directory, so of several callers racing for one name a
// single one wins. An existing entry of any kind is reported as std::errc::file_exists, where
// create_directories accepts a directory.
std::error_code make_directory_exclusive(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return win32_error(error);
}

std::error_code move_entry_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::wstring from_name;
    std::wstring to_name;
    if (const std::error_code error = windows::os_path(from, from_name)) return error;
    if (const std::error_code error = windows::os_path(to, to_name)) return error;
    // Without MOVEFILE_REPLACE_EXISTING nothing is replaced, and without
    // MOVEFILE_COPY_ALLOWED nothing is copied: a rename or nothing. A link
    // is renamed as itself.
    if (::MoveFileExW(from_name.c_str(), to_name.c_str(), 0)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return std::make_error_code(std::errc::file_exists);
    }
    // Given its own portable code so that a caller can tell that a rename cannot do this move,
    // whatever the state of the two names.
    if (error == ERROR_NOT_SAME_DEVICE) return std::make_error_code(std::errc::cross_device_link);
    return win32_error(error);
}

// Success with an empty `kind` means that nothing is there, which includes a link whose target is
// missing. Other failures are returned as errors, also with `kind` empty.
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
        // The error is read before CloseHandle, which could overwrite the thread's last error.
        const std::error_code error = described ? std::error_code() : last_error();
        ::CloseHandle(target);
        if (error) return error;
        // The target's own reparse bit is dropped so that the answer is a file or a directory, not
        // a link: 0x410 becomes 0x10, a directory.
        attributes = information.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    }
    kind = kind_of_attributes(attributes);
    return {};
}

// Only the link's path goes through os_path. The target is stored as text, ../a/b as ..\a\b, and
// is not checked for existence.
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

// Makes an empty directory and then turns it into a junction by setting reparse data on it. Both
// names are converted before anything is created, and a failure after the creation removes the
// directory again, so no plain directory is left behind in the link's place.
std::error_code create_directory_junction(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::wstring link_name;
    std::wstring target_name;
    if (const std::error_code error = windows::os_path(link, link_name)) return error;
    if (const std::error_code error = windows::os_path(target, target_name)) return error;
    // The reparse data names the target in the kernel's form, which starts
    // \??\ where the long-path form starts \\?\ (shares included).
    if (target_name.starts_with(L"\\\\?\\")) target_name[1] = L'?';
    const std::wstring print_name = target.wstring();
    if (!::CreateDirectoryW(link_name.c_str(), nullptr)) return last_error();
    // Opened without following reparse points, since the data is set on the entry itself. Backup
    // semantics are what let CreateFileW open a directory at all.
    const HANDLE handle = ::CreateFileW(link_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const std::error_code error = last_error();
        ::RemoveDirectoryW(link_name.c_str());
        return error;
    }
    // The mount-point reparse buffer: tag, data length, reserved; then the
    // offsets and lengths (in bytes) of both names, and the names, each
    // ending in a NUL.
    const auto bytes_of = [](const std::wstring& text) { return static_cast<WORD>(text.size() * sizeof(wchar_t)); };
    std::vector<WORD> buffer;
    const WORD names_length = bytes_of(target_name) + bytes_of(print_name) + 2 * sizeof(wchar_t);
    const WORD data_length = 4 * sizeof(WORD) + names_length;
    buffer.resize(4 + 4 + names_length / sizeof(WORD));
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    // Counts only what follows the 8-byte header of tag, length and reserved word: 36 of the 44
    // bytes in the example above.
    buffer[2] = data_length;
    buffer[3] = 0;
    buffer[4] = 0;
    buffer[5] = bytes_of(target_name);
    // The print name starts after the target's terminator, at byte 18 for a 16-byte target.
    // Offsets count from the start of the names at buffer[8], and the stored lengths leave the
    // terminators out.
    buffer[6] = static_cast<WORD>(bytes_of(target_name) + sizeof(wchar_t));
    buffer[7] = bytes_of(print_name);
    std::memcpy(&buffer[8], target_name.c_str(), bytes_of(target_name) + sizeof(wchar_t));
    std::memcpy(reinterpret_cast<unsigned char*>(&buffer[8]) + buffer[6], print_name.c_str(),
                bytes_of(print_name) + sizeof(wchar_t));
    DWORD returned = 0;
    const bool made = ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(WORD)), nullptr, 0, &returned,
                                        nullptr);
    const std::error_code error = made ? std::error_code() : last_error();
    ::CloseHandle(handle);
    // This has to follow CloseHandle: the handle was opened with no sharing, so the directory
    // could not be removed while it was open.
    if (error) ::RemoveDirectoryW(link_name.c_str());
    return error;
}

// Removes a single entry and does not recurse, so a directory with contents fails and stays. The
// attributes read are the entry's own, not those of a link's target.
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

namespace {

// Mapping to Win32 codes lets the error tests work on results of NtCreateFile: opening a file as a
// directory arrives as ERROR_DIRECTORY, which is_not_a_directory_error looks for.
std::error_code nt_error(NTSTATUS status) { return win32_error(::RtlNtStatusToDosError(status)); }

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry `name` of the directory `holder` by that handle, never by
// a whole path, and never following a reparse point (a link, a junction, a
// mount point): the entry itself is opened.
std::error_code open_relative(HANDLE holder, const std::string& name, ACCESS_MASK access, ULONG options,
                              HANDLE& opened) {
    // Set first so that a failed open leaves a value the owners of handles recognise as nothing to
    // close.
    opened = INVALID_HANDLE_VALUE;
    std::wstring wide = windows::widen(name);
    // UNICODE_STRING counts bytes in 16 bits, so 32767 characters (0xfffe bytes) is the most it
    // can describe. One more would be 65536 bytes, which the cast below would turn into 0.
    if (wide.size() * sizeof(wchar_t) > 0xfffe) return win32_error(ERROR_FILENAME_EXCED_RANGE);
    UNICODE_STRING object_name;
    // The string is borrowed, so `wide` must live until NtCreateFile returns.
    object_name.Buffer = wide.data();
    object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object_name.MaximumLength = object_name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, holder, nullptr);
    IO_STATUS_BLOCK status_block;
    HANDLE handle = nullptr;
    // With `holder` as the root directory the name is resolved from that handle. FILE_OPEN opens
    // only what exists, and the synchronous option requires SYNCHRONIZE, which is therefore added
    // to whatever access the caller asks for.
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, 0, share_all, FILE_OPEN,
                       options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                       nullptr, 0);
    if (status < 0) return nt_error(status);
    opened = handle;
    return {};
}

// Owns one handle and closes it on every way out of a scope; not copyable, so it is closed once.
struct ScopedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ScopedHandle() = default;
    ~ScopedHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// Marks the opened entry for deletion: at once (the POSIX way) where the
// system offers it, else when the last handle to it closes.
std::error_code delete_by_handle(HANDLE handle) {
    // The handle needs DELETE access, and for the fallback also the right to read and write
    // attributes, as remove_child requests.
    FILE_DISPOSITION_INFO_EX extended{};
    extended.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                     FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    // FileDispositionInfoEx (Windows 10 1709), which the headers declare only
    // for builds that require that version.
    constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    if (::SetFileInformationByHandle(handle, disposition_ex, &extended, sizeof extended)) return {};
    const DWORD error = ::GetLastError();
    // These four codes are taken to mean that this kind of request is not supported, and lead to
    // the fallback. Any other code is a real failure to delete and is returned.
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED &&
        error != ERROR_CALL_NOT_IMPLEMENTED) {
        return win32_error(error);
    }
    // An older system: a read-only file cannot be deleted until the
    // attribute is cleared.
    FILE_BASIC_INFO basic{};
    // Failing to read or clear the attribute is not reported here; the deletion below then gives
    // the error that counts.
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // Zero in FILE_BASIC_INFO means "leave the attributes unchanged", so a file whose only
        // attribute was read-only would stay read-only without this.
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
        return last_error();
    }
    return {};
}

}  // namespace

// Can be called repeatedly: -1, the value of INVALID_HANDLE_VALUE, marks a closed object. The
// other functions that open into a RemovalDirectory call this first, so reusing an object does not
// leak its previous handle.
void RemovalDirectory::close() {
    if (native_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

// Follows a link at the end of `path`, unlike open_child, which refuses to enter one.
std::error_code RemovalDirectory::open_path(const std::filesystem::path& path, RemovalDirectory& directory) {
    directory.close();
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    const HANDLE handle = ::CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                        share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    // Stored before the checks, so that the object owns the handle even when one of them fails;
    // close() then releases it.
    directory.native_ = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) return last_error();
    // A file on the way: nothing below it exists, as a path through it says.
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return win32_error(ERROR_PATH_NOT_FOUND);
    directory.device_ = information.dwVolumeSerialNumber;
    return {};
}

std::error_code RemovalDirectory::list(std::vector<DirectoryEntry>& entries) const {
    const HANDLE handle = reinterpret_cast<HANDLE>(native_);
    // 8-byte aligned, as the records in it are.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    // The restart class begins the scan anew, so list() can be called again on the same handle and
    // sees the current entries. Later calls switch to the plain class to continue; keeping the
    // restart class would return the first batch forever.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(handle, kind, buffer.data(),
                                            static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            const DWORD error = ::GetLastError();
            return error == ERROR_NO_MORE_FILES ? std::error_code() : win32_error(error);
        }
        kind = FileIdBothDirectoryInfo;
        const auto* record = reinterpret_cast<const unsigned char*>(buffer.data());
        // One call fills the buffer with a chain of records. NextEntryOffset counts bytes from the
        // current record to the next, and 0 marks the last one.
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            // The name has no terminator and its length is in bytes: 12 means 6 characters.
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                try {
                    entries.push_back({windows::narrow(name), kind_of_attributes(entry->FileAttributes)});
                } catch (const std::system_error& failure) {
                    return failure.code();
                }
            }
            if (entry->NextEntryOffset == 0) break;
            record += entry->NextEntryOffset;
        }
    }
}

// Opens `name` for descent if it is a real directory. A file or a link is no error: it gives
// success with `is_directory` false and `child` closed, and the caller passes that flag on to
// remove_child. Opening first and then asking the handle leaves no gap in which the entry could be
// exchanged between test and use.
std::error_code RemovalDirectory::open_child(const std::string& name, RemovalDirectory& child,
                                             bool& is_directory) const {
    child.close();
    is_directory = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const std::error_code error = open_relative(reinterpret_cast<HANDLE>(native_), name,
                                                    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE,
                                                    handle)) {
        return is_not_a_directory_error(error) ? std::error_code() : error;
    }
    child.native_ = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information)) return last_error();
    // A junction or a directory link is a directory with a reparse point:
    // an entry to remove, never to enter.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        child.close();
        return {};
    }
    is_directory = true;
    child.device_ = information.dwVolumeSerialNumber;
    return {};
}

// With `is_directory` true, an entry that has become a file meanwhile is refused. With false, no
// type is demanded, because the entry may be a file or a junction, and open_relative opens a
// junction itself, so its target is untouched. Where the older deletion method is used, the entry
// goes once `entry` closes its handle on return, if no other handle is open.
std::error_code RemovalDirectory::remove_child(const std::string& name, bool is_directory) const {
    ScopedHandle entry;
    if (const std::error_code error = open_relative(reinterpret_cast<HANDLE>(native_), name,
                                                    DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                    is_directory ? FILE_DIRECTORY_FILE : 0, entry.handle)) {
        return error;
    }
    return delete_by_handle(entry.handle);
}

bool RemovalDirectory::same_file_system(const RemovalDirectory& other) const {
    return device_ == other.device_ && mount_ == other.mount_;
}

// What opening a file as a directory gives (STATUS_NOT_A_DIRECTORY).
bool is_not_a_directory_error(const std::error_code& error) {
    return error.category() == std::system_category() && error.value() == ERROR_DIRECTORY;
}

// A file open in another process without delete sharing gives a sharing
// violation; one already marked for deletion but still open gives "access
// denied", and its directory stays "not empty" until the last handle closes.
bool is_transient_removal_error(const std::error_code& error) {
    // Numbers mean something only within their category: 5 is ERROR_ACCESS_DENIED here but an
    // input/output error in the generic category.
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
