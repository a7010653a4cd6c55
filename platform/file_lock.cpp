#include "platform/file_lock.hpp"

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

}  // namespace platform
