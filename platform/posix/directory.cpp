#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/file.hpp"
#include "platform/posix/errors.hpp"

namespace platform {

namespace {

using posix::last_error;

EntryKind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISLNK(mode)) return EntryKind::link;
    return EntryKind::other;
}

}  // namespace

std::error_code list_directory(const std::filesystem::path& directory, std::vector<DirectoryEntry>& entries) {
    // opendir opens with O_CLOEXEC.
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) return last_error();
    std::error_code error;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) error = last_error();
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryKind kind = EntryKind::other;
        switch (entry->d_type) {
            case DT_REG: kind = EntryKind::file; break;
            case DT_DIR: kind = EntryKind::directory; break;
            case DT_LNK: kind = EntryKind::link; break;
            case DT_UNKNOWN: {
                struct stat status {};
                if (::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    error = last_error();
                    ::closedir(stream);
                    return error;
                }
                kind = kind_of_mode(status.st_mode);
                break;
            }
            default: break;
        }
        entries.push_back({std::string(name), kind});
    }
    ::closedir(stream);
    return error;
}

std::error_code create_directories(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error.category() == std::generic_category()) error = {error.value(), std::system_category()};
    return error;
}

std::error_code make_directory_exclusive(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return last_error();
    return {};
}

std::error_code followed_entry_kind(const std::filesystem::path& path, std::optional<EntryKind>& kind) {
    kind.reset();
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        kind = kind_of_mode(status.st_mode);
        return {};
    }
    const std::error_code error = last_error();
    return is_not_found_error(error) ? std::error_code() : error;
}

std::error_code create_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return last_error();
    return {};
}

std::error_code remove_entry(const std::filesystem::path& path) {
    // unlink, and rmdir where it is a directory.
    if (::remove(path.c_str()) != 0) return last_error();
    return {};
}

namespace detail {

std::error_code entry_kind(const std::filesystem::path& path, EntryKind& kind) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return last_error();
    kind = kind_of_mode(status.st_mode);
    return {};
}

std::error_code remove_empty_directory(const std::filesystem::path& path) {
    if (::rmdir(path.c_str()) != 0) return last_error();
    return {};
}

// A directory that gained an entry after it was listed (a process still
// writing into the tree) is emptied again by the next pass.
bool is_transient_removal_error(const std::error_code& error) {
    return error.category() == std::system_category() && (error.value() == ENOTEMPTY || error.value() == EEXIST);
}

}  // namespace detail

}  // namespace platform
