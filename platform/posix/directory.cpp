#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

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

// Adds the entry `name` of the directory open as `holder` unless it is "."
// or "..", with its kind (from `type`, a dirent d_type), links not followed.
std::error_code add_entry(int holder, const char* name, unsigned char type, std::vector<DirectoryEntry>& entries) {
    const std::string_view text = name;
    if (text == "." || text == "..") return {};
    EntryKind kind = EntryKind::other;
    switch (type) {
        case DT_REG: kind = EntryKind::file; break;
        case DT_DIR: kind = EntryKind::directory; break;
        case DT_LNK: kind = EntryKind::link; break;
        case DT_UNKNOWN: {
            struct stat status {};
            if (::fstatat(holder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
            kind = kind_of_mode(status.st_mode);
            break;
        }
        default: break;
    }
    entries.push_back({std::string(text), kind});
    return {};
}

// Every entry but "." and "..", with its kind, links not followed.
std::error_code read_entries(DIR* stream, std::vector<DirectoryEntry>& entries) {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) return errno != 0 ? last_error() : std::error_code();
        if (const std::error_code error = add_entry(::dirfd(stream), entry->d_name, entry->d_type, entries)) {
            return error;
        }
    }
}

}  // namespace

std::error_code list_directory(const std::filesystem::path& directory, std::vector<DirectoryEntry>& entries) {
    // opendir opens with O_CLOEXEC.
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) return last_error();
    const std::error_code error = read_entries(stream, entries);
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

std::error_code move_entry_exclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int error = errno;
    if (error == EEXIST || error == ENOTEMPTY) return std::make_error_code(std::errc::file_exists);
    if (error == EXDEV) return std::make_error_code(std::errc::cross_device_link);
    return std::error_code(error, std::generic_category());
#else
    // No rename here can refuse to replace: a name that is free now could be
    // taken before the rename, so nothing is moved.
    (void)from;
    (void)to;
    return std::make_error_code(std::errc::function_not_supported);
#endif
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

std::error_code create_directory_junction(const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code remove_entry(const std::filesystem::path& path) {
    // unlink, and rmdir where it is a directory.
    if (::remove(path.c_str()) != 0) return last_error();
    return {};
}

namespace detail {

namespace {

// What a removal needs to know of an opened directory: the file system and
// mount it lies on (st_dev alone does not tell a bind mount of the same file
// system; its mount id does, on Linux 5.8 and later: without it the device
// is all there is to compare), and its owner and mode. One call where the
// system has statx.
struct Identity {
    std::uint64_t device = 0;
    std::uint64_t mount = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

std::error_code identify(int descriptor, Identity& identity) {
    identity = {};
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx extended {};
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_UID | STATX_MNT_ID, &extended) == 0 &&
        (extended.stx_mask & (STATX_TYPE | STATX_MODE | STATX_UID)) == (STATX_TYPE | STATX_MODE | STATX_UID)) {
        identity.device = static_cast<std::uint64_t>(makedev(extended.stx_dev_major, extended.stx_dev_minor));
        if ((extended.stx_mask & STATX_MNT_ID) != 0) identity.mount = extended.stx_mnt_id;
        identity.owner = extended.stx_uid;
        identity.mode = extended.stx_mode;
        return {};
    }
#endif
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return last_error();
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.owner = status.st_uid;
    identity.mode = status.st_mode;
    return {};
}

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t owner_all = S_IRWXU;

// A directory of ours that we may not list or change (mode 000, say) is
// given read, write and search for us; one that is not ours stays as it is
// and its removal fails. The entry is never followed: a link put there in
// the meantime makes this fail rather than change what it leads to.
bool make_accessible(int holder, const char* name) {
    struct stat status {};
    if (::fstatat(holder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
    if ((status.st_mode & owner_all) == owner_all) return false;
    return ::fchmodat(holder, name, (status.st_mode & 07777) | owner_all, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

void RemovalDirectory::close() {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = -1;
}

std::error_code RemovalDirectory::open_path(const std::filesystem::path& path, RemovalDirectory& directory) {
    directory.close();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return last_error();
    directory.native_ = descriptor;
    Identity identity;
    if (const std::error_code error = identify(descriptor, identity)) return error;
    directory.device_ = identity.device;
    directory.mount_ = identity.mount;
    return {};
}

std::error_code RemovalDirectory::list(std::vector<DirectoryEntry>& entries) const {
#if defined(__linux__)
    // Read straight from this descriptor, from its start (a directory is
    // listed again on each pass), without a stream of its own to set up.
    const int descriptor = static_cast<int>(native_);
    if (::lseek(descriptor, 0, SEEK_SET) != 0) return last_error();
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(descriptor, buffer, sizeof buffer);
        if (got < 0) return last_error();
        if (got == 0) return {};
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (const std::error_code error = add_entry(descriptor, entry->d_name, entry->d_type, entries)) {
                return error;
            }
        }
    }
#else
    // The listing reads a descriptor of its own, so that this one stays at
    // hand for the removals.
    const int duplicate = ::fcntl(static_cast<int>(native_), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return last_error();
    DIR* stream = ::fdopendir(duplicate);
    if (stream == nullptr) {
        const std::error_code error = last_error();
        ::close(duplicate);
        return error;
    }
    ::rewinddir(stream);
    const std::error_code error = read_entries(stream, entries);
    ::closedir(stream);
    return error;
#endif
}

std::error_code RemovalDirectory::open_child(const std::string& name, RemovalDirectory& child,
                                             bool& is_directory) const {
    child.close();
    is_directory = false;
    const int holder = static_cast<int>(native_);
    int descriptor = ::openat(holder, name.c_str(), directory_flags);
    if (descriptor < 0 && errno == EACCES && make_accessible(holder, name.c_str())) {
        descriptor = ::openat(holder, name.c_str(), directory_flags);
    }
    if (descriptor < 0) {
        const std::error_code error = last_error();
        // ELOOP: a link; ENOTDIR: anything else that is no directory.
        if (is_not_a_directory_error(error)) return {};
        return error;
    }
    child.native_ = descriptor;
    is_directory = true;
    Identity identity;
    if (const std::error_code error = identify(descriptor, identity)) return error;
    child.device_ = identity.device;
    child.mount_ = identity.mount;
    // Entries can only be removed from a directory we may write and search.
    if ((identity.mode & owner_all) != owner_all && identity.owner == ::geteuid()) {
        (void)::fchmod(descriptor, (identity.mode & 07777) | owner_all);
    }
    return {};
}

std::error_code RemovalDirectory::remove_child(const std::string& name, bool is_directory) const {
    if (::unlinkat(static_cast<int>(native_), name.c_str(), is_directory ? AT_REMOVEDIR : 0) != 0) {
        return last_error();
    }
    return {};
}

bool RemovalDirectory::same_file_system(const RemovalDirectory& other) const {
    return device_ == other.device_ && mount_ == other.mount_;
}

bool is_not_a_directory_error(const std::error_code& error) {
    return error.category() == std::system_category() && (error.value() == ENOTDIR || error.value() == ELOOP);
}

// A directory that gained an entry after it was listed (a process still
// writing into the tree) is emptied again by the next pass.
bool is_transient_removal_error(const std::error_code& error) {
    return error.category() == std::system_category() && (error.value() == ENOTEMPTY || error.value() == EEXIST);
}

}  // namespace detail

}  // namespace platform
