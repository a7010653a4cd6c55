/*
 * Writes result and marker files while keeping the kind of entry found at the path. The write,
 * check and touch functions first call resolve, which follows links to the final entry and
 * classifies it, and then switch on its Kind. Regular and missing entries are written through a
 * temporary file and a rename; devices and FIFOs are opened and written directly. A check leaves a
 * FIFO's descriptor in a shared map, and the next write to the same resolved path takes it out and
 * closes it.
 */
#include "platform/result_file.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.hpp"

namespace platform {
namespace {

std::error_code errno_error(int number) { return {number, std::system_category()}; }

// in_place covers devices and FIFOs; other is what remains, such as a socket, and is refused.
enum class Kind { missing, regular, in_place, directory, other };

struct Resolved {
    std::filesystem::path path;  // the last link's target, or the path itself
    Kind kind = Kind::missing;
    // All zero when the kind is missing.
    struct stat status {};
};

// Follows symbolic links one by one, so that a dangling link still names
// the entry to create.
std::error_code resolve(const std::filesystem::path& path, Resolved& resolved) {
    std::filesystem::path current = path;
    // The limit turns a cycle of links into ELOOP. A chain of 39 links still resolves, as the
    // fortieth lookup reaches the final entry.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            // A missing parent folder also gives ENOENT and passes as missing; creating the file
            // reports it later.
            if (errno != ENOENT) return errno_error(errno);
            resolved = {current, Kind::missing, {}};
            return {};
        }
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
            if (length < 0) return errno_error(errno);
            // readlink does not report truncation, so a completely filled buffer counts as cut
            // off.
            if (static_cast<std::size_t>(length) == sizeof target) return errno_error(ENAMETOOLONG);
            const std::filesystem::path next(std::string(target, static_cast<std::size_t>(length)));
            // A relative target starts from the link's folder: /a/link pointing to b/c becomes
            // /a/b/c.
            current = next.is_absolute() ? next : current.parent_path() / next;
            continue;
        }
        Kind kind = Kind::other;
        if (S_ISREG(status.st_mode)) {
            kind = Kind::regular;
        } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode)) {
            kind = Kind::in_place;
        } else if (S_ISDIR(status.st_mode)) {
            kind = Kind::directory;
        }
        resolved = {current, kind, status};
        return {};
    }
    return errno_error(ELOOP);
}

// write may take fewer bytes than offered: after 4 of 10 bytes, the loop offers the remaining 6.
// An empty view succeeds without any write.
std::error_code write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A new file beside `path`, under a name nobody else holds.
int create_beside(const std::filesystem::path& path, std::filesystem::path& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path;
        // Extending the full path keeps the temporary file in the same folder, as the later rename
        // cannot cross file systems. For out.xml, process 12 tries out.xml.tmp12-0 first.
        temporary += ".tmp" + std::to_string(current_process_id()) + "-" + std::to_string(attempt);
        // O_EXCL refuses a name that exists, even as a dangling link. Only EEXIST leads to the
        // next number; other failures return at once with errno set for the caller.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The old file stays untouched until the rename, so a failure before it loses nothing. The first
// error is returned, and the temporary file is unlinked on failure.
std::error_code write_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temporary;
    const int fd = create_beside(path, temporary);
    if (fd < 0) return errno_error(errno);
    std::error_code error = write_fd(fd, bytes);
    // close may report a late write error, so it counts unless an earlier one is recorded. After
    // EINTR, Linux has already released the descriptor.
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno_error(errno);
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno_error(errno);
    if (error) ::unlink(temporary.c_str());
    return error;
}

// A device or FIFO, opened without creating or emptying anything; a FIFO
// without a reader fails instead of blocking.
int open_in_place(const std::filesystem::path& path) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the open had to be non-blocking. With the flag cleared, write_fd waits on a full FIFO
    // instead of failing with EAGAIN.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// FIFOs opened by check_result_file, kept open until written: a reader
// that reads to the end would otherwise take the check's close for the end.
std::mutex held_fifos_mutex;
// Callers hold held_fifos_mutex. The map is never freed, so static destruction cannot take it from
// a thread still running.
std::map<std::filesystem::path, int>& held_fifos() {
    static auto* held = new std::map<std::filesystem::path, int>();  // written while the process stops
    return *held;
}

// The FIFO's descriptor that a check holds, handed over, or -1.
int take_held_fifo(const std::filesystem::path& path) {
    std::lock_guard lock(held_fifos_mutex);
    const auto found = held_fifos().find(path);
    if (found == held_fifos().end()) return -1;
    const int fd = found->second;
    // Erasing under the same lock ensures that two writers cannot both receive, and close, one
    // descriptor.
    held_fifos().erase(found);
    return fd;
}

// Closes the descriptor even when writing failed, which gives a FIFO's reader its end of file.
// Devices are never held, so they are opened here.
std::error_code write_in_place(const std::filesystem::path& path, std::string_view bytes) {
    int fd = take_held_fifo(path);
    if (fd < 0) fd = open_in_place(path);
    if (fd < 0) return errno_error(errno);
    std::error_code error = write_fd(fd, bytes);
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno_error(errno);
    return error;
}

// The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give 2000000005.
std::int64_t change_time(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
}

std::error_code unusable(Kind kind) { return errno_error(kind == Kind::directory ? EISDIR : EINVAL); }

}  // namespace

std::error_code write_result_file(const std::filesystem::path& path, std::string_view bytes) {
    Resolved resolved;
    if (const std::error_code error = resolve(path, resolved)) return error;
    switch (resolved.kind) {
        // The rename acts on the resolved path, so a symbolic link stays and its target is
        // replaced.
        case Kind::missing:
        case Kind::regular: return write_atomically(resolved.path, bytes);
        case Kind::in_place: return write_in_place(resolved.path, bytes);
        default: return unusable(resolved.kind);
    }
}

std::error_code check_result_file(const std::filesystem::path& path) {
    Resolved resolved;
    if (const std::error_code error = resolve(path, resolved)) return error;
    switch (resolved.kind) {
        case Kind::missing:
        case Kind::regular: {
            std::filesystem::path temporary;
            // Tries the same creation that write_atomically starts with; room for the content is
            // not tested.
            const int fd = create_beside(resolved.path, temporary);
            if (fd < 0) return errno_error(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return {};
        }
        case Kind::in_place: {
            if (!S_ISFIFO(resolved.status.st_mode)) {
                if (::access(resolved.path.c_str(), W_OK) != 0) return errno_error(errno);
                return {};
            }
            // Only an open tells whether a FIFO has a reader (ENXIO if not).
            const int fd = open_in_place(resolved.path);
            if (fd < 0) return errno_error(errno);
            // Two checks may both have opened the FIFO by now. Closing the second descriptor gives
            // the reader no end of file, as the first is still open.
            std::lock_guard lock(held_fifos_mutex);
            // Checked before: the first descriptor stays.
            if (!held_fifos().emplace(resolved.path, fd).second) ::close(fd);
            return {};
        }
        default: return unusable(resolved.kind);
    }
}

std::error_code touch_marker_file(const std::filesystem::path& path, OwnFile& own) {
    // Cleared first, so that after any error created is false and remove_own_marker_file does
    // nothing.
    own = OwnFile{};
    Resolved resolved;
    if (const std::error_code error = resolve(path, resolved)) return error;
    own.path = resolved.path;
    switch (resolved.kind) {
        case Kind::missing: {
            // If another process creates the marker after resolve, O_EXCL makes this fail instead
            // of claiming that file.
            const int fd = ::open(resolved.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return errno_error(errno);
            struct stat status {};
            const bool known = ::fstat(fd, &status) == 0;
            ::close(fd);
            // Without a known identity the call still succeeds, but created stays false and the
            // marker is never removed.
            if (known) {
                own.volume = static_cast<std::uint64_t>(status.st_dev);
                own.index = static_cast<std::uint64_t>(status.st_ino);
                own.changed = change_time(status);
                own.created = true;
            }
            return {};
        }
        case Kind::regular: {
            const int fd = ::open(resolved.path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return errno_error(errno);
            std::error_code error;
            // A null time sets access and modification time to now; the content stays.
            if (::futimens(fd, nullptr) != 0) error = errno_error(errno);
            ::close(fd);
            return error;
        }
        case Kind::in_place: return {};  // it exists, which is all a marker says
        default: return unusable(resolved.kind);
    }
}

void remove_own_marker_file(const OwnFile& own) {
    if (!own.created) return;
    struct stat status {};
    // The path was already resolved, so a link found here came later; lstat does not follow it.
    if (::lstat(own.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    // A later file may reuse the inode number, so the change time must match too. Writing to the
    // marker or changing its mode alters that time, and the file then stays.
    if (static_cast<std::uint64_t>(status.st_dev) != own.volume ||
        static_cast<std::uint64_t>(status.st_ino) != own.index || change_time(status) != own.changed) {
        return;
    }
    ::unlink(own.path.c_str());
}

}  // namespace platform
