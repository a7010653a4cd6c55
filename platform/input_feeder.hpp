// A child's standard input, fed from a thread of its own so that no write
// ever blocks the caller, and the count of what the child left unread. An
// input that the empty pipe surely takes is written at once, without the
// thread.
// Internal to platform/: each system's ChildProcess holds one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace platform {

// This process's two ends of a child's input pipe: the write end, and a read
// end kept open beside the child's own, so that a write never fails because
// the child is gone; it blocks only while the pipe is full. Each system
// implements it (input_pipe.cpp); the destructor closes both ends.
class InputPipe {
  public:
    virtual ~InputPipe() = default;
    // Writes every byte, blocking while the pipe is full.
    virtual void write_all(std::string_view bytes) = 0;
    virtual void close_write_end() = 0;
    // Reads from the kept read end into nowhere, blocking until something
    // comes; 0 once the write end is closed and the pipe is empty.
    virtual std::size_t discard_some() = 0;
    // The most bytes that one write into the still empty pipe takes at once,
    // without blocking; 0 when the system does not promise any.
    virtual std::size_t room_when_empty() const { return 0; }
};

class InputFeeder {
  public:
    InputFeeder() = default;
    InputFeeder(const InputFeeder&) = delete;
    InputFeeder& operator=(const InputFeeder&) = delete;
    // Releases a writer that is still blocked (as unread() does), then closes
    // both ends.
    ~InputFeeder();

    void attach(std::unique_ptr<InputPipe> pipe);
    // Queues `bytes` for the child and returns at once. Throws the error of
    // an earlier write that failed.
    void write(std::string_view bytes);
    // End of input once everything queued has been written.
    void close();
    // Once the child has ended: how many of the bytes given to write() it
    // never read. Takes back what still lies in the pipe, which also releases
    // a writer blocked on a full pipe. Throws the error of a failed write.
    std::uint64_t unread();

  private:
    void feed();
    void release();

    std::unique_ptr<InputPipe> pipe_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string queued_;
    bool closing_ = false;
    bool abandoned_ = false;  // the child has ended: nothing more is written
    bool write_end_open_ = true;
    bool written_ = false;  // the pipe may hold something: no more direct writes
    std::optional<std::error_code> failure_;
    std::thread writer_;
    std::optional<std::uint64_t> unread_;
};

}  // namespace platform
