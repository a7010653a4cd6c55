/*
 * Passes a lock from one object to another and turns an open or lock attempt into either an object
 * holding the lock or an empty one with an outcome or error.
 */
#include "platform/file_lock.hpp"

#include "platform/file.hpp"

#include <utility>

namespace platform {

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, no_handle)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        unlock();
        handle_ = std::exchange(other.handle_, no_handle);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileLock::~FileLock() { unlock(); }

FileLock FileLock::open_failed(std::error_code os_error, bool create, Outcome& outcome, std::error_code& error) {
    error = os_error;
    if (!create && is_not_found_error(error)) {
        // Without `create`, a missing file is an answer, not an error.
        error.clear();
        outcome = Outcome::not_found;
    }
    return FileLock();
}

FileLock FileLock::lock_attempted(FileLock lock, bool held_elsewhere, std::error_code os_error, Outcome& outcome,
                                  std::error_code& error) {
    error = os_error;
    if (error) return FileLock();
    outcome = held_elsewhere ? Outcome::held_elsewhere : Outcome::locked;
    // `lock` is not returned, so its destructor calls unlock() on the opened file.
    if (held_elsewhere) return FileLock();
    return lock;
}

}  // namespace platform
