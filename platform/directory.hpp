// Directories: listing, creating, probing and removing whole trees. On
// Windows these use the wide API with long-path names, so that a path of any
// length the file system allows works and every failure is reported (never
// a listing of some other directory, never an endless retry).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

enum class EntryKind {
    file,
    directory,
    link,  // a symbolic link or other reparse point, never followed
    other,
};

struct DirectoryEntry {
    std::string name;  // UTF-8; never "." or ".."
    EntryKind kind;
};

// Every entry of the directory, in no particular order. A failure at any
// point is returned and `entries` is then incomplete.
std::error_code list_directory(const std::filesystem::path& directory, std::vector<DirectoryEntry>& entries);

// Creates the directory and any missing parents; an existing directory is
// no failure.
std::error_code create_directories(const std::filesystem::path& directory);

// Creates exactly one directory, failing when the name exists. On POSIX the
// directory is private to the user (mode 0700).
std::error_code make_directory_exclusive(const std::filesystem::path& path);

// Renames `from` to `to` on the same file system, never replacing what is at
// `to` (std::errc::file_exists then), never following a link at either name.
// Another file system gives std::errc::cross_device_link and moves nothing.
std::error_code move_entry_exclusive(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether something exists at `path`, following symbolic links. "Not found"
// is an answer (false); any other failure to tell is an error.
std::error_code entry_exists(const std::filesystem::path& path, bool& exists);

// The kind of what `path` leads to, following symbolic links (never
// EntryKind::link); nothing when nothing is there, a dangling link included.
// Any other failure to tell is an error.
std::error_code followed_entry_kind(const std::filesystem::path& path, std::optional<EntryKind>& kind);

// Creates a symbolic link at `link` holding `target` as given (a relative
// target is read from the link's folder). On Windows a link to a file, made
// without privileges where the system allows it.
std::error_code create_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);

// Creates a directory junction at `link` leading to the absolute directory
// `target` (a Windows reparse point that, unlike a symbolic link, any user
// may make). Elsewhere there are no junctions: operation_not_supported.
std::error_code create_directory_junction(const std::filesystem::path& target, const std::filesystem::path& link);

// Removes a file, a link (also a link to a directory; never what it leads
// to) or an empty directory. A missing entry is an error (see
// is_not_found_error).
std::error_code remove_entry(const std::filesystem::path& path);

struct RemovalFailure {
    std::filesystem::path path;
    std::error_code error;
};

// Why remove_tree left something, beside the system's own errors.
enum class RemovalError {
    // A directory on another file system, or another mount of the same one
    // (a mount point, a bind mount): never entered.
    other_file_system = 1,
};
const std::error_category& removal_category() noexcept;
std::error_code make_error_code(RemovalError error) noexcept;

// Removes `path` and everything below it, and never anything outside it: a
// link, junction or other reparse point below it is removed as an entry and
// never followed, even one swapped in for a folder while the removal runs
// (each step works relative to a directory it holds open), and a folder on
// another file system or mount is left whole and reported. A path that does
// not exist is no failure; the folders leading to `path` are followed as
// given. Returns what could not be removed, with the reason; empty when
// everything is gone. On POSIX a folder of ours without read, write or
// search permission is given them first. On Windows a file still held open
// by a child that is ending is retried for a short, fixed time (about two
// seconds in all), then reported.
std::vector<RemovalFailure> remove_tree(const std::filesystem::path& path);

}  // namespace platform

template <>
struct std::is_error_code_enum<platform::RemovalError> : std::true_type {};
