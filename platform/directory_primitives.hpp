// Per-platform steps of the tree removal in directory_tree.cpp. Internal to
// platform/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/directory.hpp"

namespace platform::detail {

// A directory opened for removal. Its entries are listed, opened and removed
// relative to it, never by a whole path, so that a folder swapped for a link
// after it was listed is never walked into: a link is only ever removed as
// an entry.
class RemovalDirectory {
  public:
    RemovalDirectory() = default;
    RemovalDirectory(RemovalDirectory&& other) noexcept;
    RemovalDirectory& operator=(RemovalDirectory&& other) noexcept;
    RemovalDirectory(const RemovalDirectory&) = delete;
    RemovalDirectory& operator=(const RemovalDirectory&) = delete;
    ~RemovalDirectory();

    // Opens the folder that holds the tree's top entry; this path is
    // followed as given.
    static std::error_code open_path(const std::filesystem::path& path, RemovalDirectory& directory);

    std::error_code list(std::vector<DirectoryEntry>& entries) const;
    // Opens the entry `name` when it is a directory itself, never following
    // a link or other reparse point; `is_directory` is false (and `child`
    // not opened) when the entry is anything else. On POSIX a directory of
    // ours that we may not read or change is first made ours to change.
    std::error_code open_child(const std::string& name, RemovalDirectory& child, bool& is_directory) const;
    // Removes the entry `name`: an empty directory, or anything else as an
    // entry (a link, never what it leads to).
    std::error_code remove_child(const std::string& name, bool is_directory) const;
    // Whether both lie on the same file system and mount (POSIX), or volume
    // (Windows): a removal never enters another one.
    bool same_file_system(const RemovalDirectory& other) const;

  private:
    void close();

    std::intptr_t native_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t mount_ = 0;
};

// A removal of a directory (or an opening of one) that failed because the
// entry is no directory any more: it was swapped for a file or a link.
bool is_not_a_directory_error(const std::error_code& error);

// Whether a removal that failed this way may succeed a moment later: a file
// still open in a process that is ending, or a directory whose entries are
// still being deleted.
bool is_transient_removal_error(const std::error_code& error);

// For tests: called with each directory's path after it was listed and
// before its entries are removed, so that a test can change the tree right
// there. Null outside tests.
using ListedHook = void (*)(const std::filesystem::path& directory);
void set_listed_hook(ListedHook hook);

}  // namespace platform::detail
