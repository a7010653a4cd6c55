/*
 * Holds an exclusive advisory lock on a file through an open descriptor. try_lock opens the file,
 * checks that it is a regular one and asks for the lock without waiting. Since the path can be
 * unlinked or replaced while the lock is held, still_at_path tells whether the locked file is
 * still the one the path names.
 */
#include "platform/file_lock.hpp"

#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

FileLock FileLock::try_lock(const std::filesystem::path& path, bool create, Outcome& outcome, std::error_code& error) {
    // flock, not fcntl: an fcntl lock is dropped when any descriptor of the
    // file closes in the process, and SQLite uses fcntl locks of its own.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_failed({errno, std::system_category()}, create, outcome, error);
    FileLock lock(fd, path);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = {errno, std::system_category()};
        return FileLock();
    }
    if (!S_ISREG(status.st_mode)) {
        error = {ENXIO, std::system_category()};
        return FileLock();
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const int lock_error = result == 0 ? 0 : errno;
    // A lock held elsewhere is no error: EWOULDBLOCK is passed on as a flag with an empty code,
    // while other failures keep their code.
    return lock_attempted(std::move(lock), lock_error == EWOULDBLOCK,
                          lock_error == 0 || lock_error == EWOULDBLOCK
                              ? std::error_code()
                              : std::error_code(lock_error, std::system_category()),
                          outcome, error);
}

std::error_code FileLock::still_at_path(bool& at_path) const {
    at_path = false;
    struct stat held {};
    if (::fstat(static_cast<int>(handle_), &held) != 0) return {errno, std::system_category()};
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0) {
        std::error_code error(errno, std::system_category());
        // A path that is gone is an answer, not a failure: at_path stays false and the error is
        // empty.
        if (is_not_found_error(error)) error.clear();
        return error;
    }
    at_path = held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    return {};
}

void FileLock::unlock() {
    if (handle_ != no_handle) ::close(static_cast<int>(std::exchange(handle_, no_handle)));
}

std::error_code FileLock::remove_and_unlock() {
    std::error_code error;
    // The name goes while the lock is still held; unlocking first would let another process lock
    // the file and then have it unlinked underneath.
    if (handle_ != no_handle && ::unlink(path_.c_str()) != 0) {
        error = {errno, std::system_category()};
        if (is_not_found_error(error)) error.clear();
    }
    unlock();
    return error;
}

}  // namespace platform
