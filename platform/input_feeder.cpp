#include "platform/input_feeder.hpp"

#include <cerrno>
#include <utility>

namespace platform {

InputFeeder::~InputFeeder() {
    try {
        release();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to report to at this point
    }
}

void InputFeeder::attach(std::unique_ptr<InputPipe> pipe) { pipe_ = std::move(pipe); }

void InputFeeder::write(std::string_view bytes) {
    const std::lock_guard lock(mutex_);
    if (failure_) throw std::system_error(*failure_, "write to child stdin");
    if (!pipe_ || closing_ || abandoned_)
        throw std::system_error(EBADF, std::system_category(), "write to child stdin");
    if (bytes.empty()) return;
    if (!written_ && bytes.size() <= pipe_->room_when_empty()) {
        written_ = true;
        try {
            pipe_->write_all(bytes);
        } catch (const std::system_error& failed) {
            failure_ = failed.code();
            throw;
        }
        return;
    }
    written_ = true;
    queued_.append(bytes);
    if (!writer_.joinable()) {
        writer_ = std::thread([this] { feed(); });
    } else {
        wake_.notify_one();
    }
}

void InputFeeder::close() {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    if (writer_.joinable()) {
        wake_.notify_one();
    } else if (pipe_ && write_end_open_) {
        pipe_->close_write_end();
        write_end_open_ = false;
    }
}

// The writer thread: writes what is queued, blocking while the pipe is full,
// and closes the write end when input is over or the child has ended.
void InputFeeder::feed() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queued_.empty() || closing_ || abandoned_; });
        if (abandoned_ || queued_.empty()) break;
        const std::string chunk = std::exchange(queued_, std::string());
        lock.unlock();
        std::optional<std::error_code> error;
        try {
            pipe_->write_all(chunk);
        } catch (const std::system_error& failed) {
            error = failed.code();
        }
        lock.lock();
        if (error) {
            failure_ = error;
            break;
        }
    }
    pipe_->close_write_end();
    write_end_open_ = false;
}

std::uint64_t InputFeeder::unread() {
    release();
    if (failure_) throw std::system_error(*failure_, "write to child stdin");
    return unread_.value_or(0);
}

void InputFeeder::release() {
    if (unread_ || !pipe_) return;
    std::uint64_t count = 0;
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        count += queued_.size();  // never written
        queued_.clear();
        if (writer_.joinable()) {
            wake_.notify_one();
        } else if (write_end_open_) {
            pipe_->close_write_end();
            write_end_open_ = false;
        }
    }
    // What lies in the pipe, and what a blocked writer still puts there, up
    // to the end that the writer's close makes.
    while (const std::size_t taken = pipe_->discard_some()) count += taken;
    if (writer_.joinable()) writer_.join();
    unread_ = count;
}

}  // namespace platform
