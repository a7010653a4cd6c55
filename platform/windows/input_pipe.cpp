/*
 * Wraps both ends of a child's input pipe as an InputPipe. Bytes go in at the write end, and the
 * kept read end lets this process drain what the child left unread. The object owns both handles
 * and closes them when destroyed.
 */
#include "platform/windows/input_pipe.hpp"

#include "platform/windows/errors.hpp"
#include "platform/windows/handles.hpp"

namespace platform::windows {
namespace {

class WindowsInputPipe final : public InputPipe {
  public:
    WindowsInputPipe(HANDLE write_end, HANDLE kept_read_end) : write_end_(write_end), kept_read_end_(kept_read_end) {}
    WindowsInputPipe(const WindowsInputPipe&) = delete;
    WindowsInputPipe& operator=(const WindowsInputPipe&) = delete;
    ~WindowsInputPipe() override {
        close_handle(write_end_);
        close_handle(kept_read_end_);
    }

    void write_all(std::string_view bytes) override { write_fully(write_end_, bytes, "write to child stdin"); }

    // close_handle also nulls the handle, so the destructor does not close it again.
    void close_write_end() override { close_handle(write_end_); }

    // The read waits while the pipe is empty and a write end is open, so reaching the final 0
    // requires close_write_end first.
    std::size_t discard_some() override {
        char buffer[65536];
        DWORD got = 0;
        if (::ReadFile(kept_read_end_, buffer, sizeof buffer, &got, nullptr)) return got;
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE) return 0;  // the write end is closed and the pipe empty
        throw_win32(error, "read back child stdin");
    }

  private:
    HANDLE write_end_;
    HANDLE kept_read_end_;
};

}  // namespace

std::unique_ptr<InputPipe> input_pipe_over(HANDLE write_end, HANDLE kept_read_end) {
    return std::make_unique<WindowsInputPipe>(write_end, kept_read_end);
}

}  // namespace platform::windows
