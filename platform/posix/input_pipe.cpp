/*
 * Implements InputPipe over two descriptors of one pipe: bytes go in through the write end, and
 * the kept read end lets this process take back what the child did not read. The object owns both
 * and closes them when destroyed.
 */
#include "platform/posix/input_pipe.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/errors.hpp"

namespace platform::posix {
namespace {

class PosixInputPipe final : public InputPipe {
  public:
    PosixInputPipe(int write_end, int kept_read_end) : write_end_(write_end), kept_read_end_(kept_read_end) {}
    // A copy would close the same two descriptors a second time.
    PosixInputPipe(const PosixInputPipe&) = delete;
    PosixInputPipe& operator=(const PosixInputPipe&) = delete;
    ~PosixInputPipe() override {
        close_fd(write_end_);
        close_fd(kept_read_end_);
    }

    void write_all(std::string_view bytes) override { write_fully(write_end_, bytes, "write to child stdin"); }

    void close_write_end() override { close_fd(write_end_); }

    // A pipe holds at least one page, and a write of up to PIPE_BUF bytes
    // waits only for room for all of it.
    std::size_t room_when_empty() const override { return PIPE_BUF; }

    // One read takes at most 65536 bytes. It returns 0 only once the pipe is empty and no write
    // end is open; with one still open, an empty pipe makes it wait.
    std::size_t discard_some() override {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(kept_read_end_, buffer, sizeof buffer);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw_last_errno("read back child stdin");
        }
    }

  private:
    int write_end_;
    int kept_read_end_;
};

}  // namespace

std::unique_ptr<InputPipe> input_pipe_over(int write_end, int kept_read_end) {
    return std::make_unique<PosixInputPipe>(write_end, kept_read_end);
}

}  // namespace platform::posix
