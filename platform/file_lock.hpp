// A lock that marks a process as alive: an exclusive lock on a small file of
// its own, which the system drops when the process ends, however it ends.
// Another process tells a live holder from a dead one by trying the lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

class FileLock {
  public:
    enum class Outcome {
        locked,          // this process holds the lock now
        held_elsewhere,  // a live process holds it
        not_found,       // there is no such file (only when not creating)
    };

    // Opens `path`, creating it when `create` is set, and takes an exclusive
    // lock without waiting. Anything but a regular file is refused. Errors
    // are in std::system_category(); `outcome` is set only when none occurred.
    static FileLock try_lock(const std::filesystem::path& path, bool create, Outcome& outcome, std::error_code& error);

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Drops the lock (the file stays).
    ~FileLock();

    bool is_locked() const { return handle_ != no_handle; }
    // Whether the path still names the locked file. A process that removes
    // lock files of ended owners may take the lock of a file just created,
    // before its creator locks it, and remove it: the creator then holds the
    // lock of a file nobody else can find, and must make another.
    std::error_code still_at_path(bool& at_path) const;
    // Removes the file while the lock is still held, then drops the lock, so
    // nobody can take the lock of a file that is going away.
    std::error_code remove_and_unlock();

  private:
    FileLock(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
    // How try_lock ends on every system: the open failed with `os_error`;
    // or the open gave `lock` and the lock attempt found it held elsewhere
    // or failed with `os_error`.
    static FileLock open_failed(std::error_code os_error, bool create, Outcome& outcome, std::error_code& error);
    static FileLock lock_attempted(FileLock lock, bool held_elsewhere, std::error_code os_error, Outcome& outcome,
                                   std::error_code& error);
    void unlock();
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
    std::filesystem::path path_;
};

}  // namespace platform
