/*
 * Writes result files and keeps marker files that can be recognised again later. kind_of
 * classifies the path first and so picks the route: a missing or regular file goes through
 * write_file_atomically, a reparse point is written in place, and a directory is refused.
 * check_result_file makes the same choice ahead of time without touching the result itself.
 * touch_marker_file notes the identity of a file it creates in an OwnFile, and
 * remove_own_marker_file deletes what the path names only while that identity still matches.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/result_file.hpp"

#include <algorithm>
#include <string>

#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {
namespace {

using windows::last_error;

enum class Kind { missing, regular, in_place, directory };

// A reparse point (a symbolic link) is opened through, so it is written in
// place: its target changes and the link stays.
std::error_code kind_of(const std::wstring& name, Kind& kind) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // Only the last component may be absent. A missing parent directory gives
        // ERROR_PATH_NOT_FOUND, which is returned as an error and not taken for a missing file.
        if (error != ERROR_FILE_NOT_FOUND) return {static_cast<int>(error), std::system_category()};
        kind = Kind::missing;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Tested before the reparse point: a junction or a link to a directory carries both
        // attributes and must count as a directory.
        kind = Kind::directory;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        kind = Kind::in_place;
    } else {
        kind = Kind::regular;
    }
    return {};
}

std::error_code write_in_place(const std::wstring& name, std::string_view bytes) {
    // TRUNCATE_EXISTING follows the link and empties its target, but creates nothing, so a link
    // whose target is gone fails here.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    std::error_code error;
    while (!bytes.empty() && !error) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so the bytes go out in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) error = last_error();
        bytes.remove_prefix(written);
    }
    ::CloseHandle(file);
    return error;
}

std::filesystem::path beside(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    // In process 42, `out.xml` becomes `out.xml.tmp42`: the same directory, and a name that
    // differs between running processes.
    temporary += ".tmp" + std::to_string(current_process_id());
    return temporary;
}

}  // namespace

std::error_code write_result_file(const std::filesystem::path& path, std::string_view bytes) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    Kind kind = Kind::missing;
    if (const std::error_code error = kind_of(name, kind)) return error;
    switch (kind) {
        case Kind::missing:
        case Kind::regular: return write_file_atomically(path, bytes);
        case Kind::in_place: return write_in_place(name, bytes);
        case Kind::directory: break;
    }
    return std::make_error_code(std::errc::is_a_directory);
}

std::error_code check_result_file(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    Kind kind = Kind::missing;
    if (const std::error_code error = kind_of(name, kind)) return error;
    if (kind == Kind::directory) return std::make_error_code(std::errc::is_a_directory);
    // An in-place target is accepted untested, as the probe below only shows that a new file can
    // be made in the link's own directory.
    if (kind == Kind::in_place) return {};
    std::wstring probe;
    if (const std::error_code error = windows::os_path(beside(path), probe)) return error;
    // CREATE_NEW fails if the probe's name is taken, so no existing file is opened, and
    // DELETE_ON_CLOSE removes the probe when the handle closes.
    const HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    ::CloseHandle(file);
    return {};
}

namespace {

// When the file was made, in 100 ns steps: an index can be reused (Wine
// gives the POSIX inode number), a file made later has a later time.
std::int64_t creation_time(const BY_HANDLE_FILE_INFORMATION& information) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(information.ftCreationTime.dwHighDateTime) << 32) |
                                     information.ftCreationTime.dwLowDateTime);
}

}  // namespace

std::error_code touch_marker_file(const std::filesystem::path& path, OwnFile& own) {
    // Reset before anything can fail, so that every early return leaves `created` unset and
    // nothing is removed later.
    own = OwnFile{};
    own.path = path;
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    Kind kind = Kind::missing;
    if (const std::error_code error = kind_of(name, kind)) return error;
    if (kind == Kind::directory) return std::make_error_code(std::errc::is_a_directory);
    if (kind != Kind::missing) return touch_file(path);
    // If another process makes the file after kind_of saw none, CREATE_NEW fails, so a foreign
    // file is never recorded as this one's.
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    BY_HANDLE_FILE_INFORMATION information{};
    // Without its identity the file could not be recognised later, so it then stays unclaimed and
    // the call still succeeds.
    if (::GetFileInformationByHandle(file, &information)) {
        own.volume = information.dwVolumeSerialNumber;
        own.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        own.changed = creation_time(information);
        own.created = true;
    }
    ::CloseHandle(file);
    return {};
}

void remove_own_marker_file(const OwnFile& own) {
    if (!own.created) return;
    std::wstring name;
    if (windows::os_path(own.path, name)) return;
    // Opens a link itself and not its target, so that the attribute test below notices a link put
    // in the marker's place.
    const HANDLE file = ::CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool same = ::GetFileInformationByHandle(file, &information) &&
                      !(information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                      information.dwVolumeSerialNumber == own.volume &&
                      ((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow) ==
                          own.index &&
                      creation_time(information) == own.changed;
    // Deletes through the handle that was just compared. Deleting by name could hit another file
    // that took the path in between.
    if (same) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    ::CloseHandle(file);
}

}  // namespace platform
