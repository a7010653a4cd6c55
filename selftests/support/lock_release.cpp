/*
 * Learns the state of a file lock by trying to take it; both questions share one attempt, whose
 * lock object lives only inside the helper.
 */
#include "selftests/support/lock_release.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/file_lock.hpp"

namespace selftest {

namespace {

// What trying the lock (without creating the file) finds; nothing on an error.
bool try_lock(const std::filesystem::path& path, platform::FileLock::Outcome& outcome) {
    std::error_code error;
    const platform::FileLock lock = platform::FileLock::try_lock(path, false, outcome, error);
    // An error answers neither question: lock_held_elsewhere gives false, and lock_released looks
    // again.
    return !error;
}

}  // namespace

bool lock_held_elsewhere(const std::filesystem::path& path) {
    platform::FileLock::Outcome outcome{};
    return try_lock(path, outcome) && outcome == platform::FileLock::Outcome::held_elsewhere;
}

bool lock_released(const std::filesystem::path& path) {
    // 2000 looks with 5 ms after each make ten seconds, plus the time the tries take.
    for (int look = 0; look < 2000; ++look) {
        platform::FileLock::Outcome outcome{};
        if (try_lock(path, outcome) && outcome == platform::FileLock::Outcome::locked) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace selftest
