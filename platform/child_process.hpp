// Child processes with pipes on their three standard streams.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

struct SpawnRequest {
    std::filesystem::path program;  // started as given, never searched in PATH
    std::vector<std::string> args;  // after the program itself
    // Set on the child alone, replacing inherited values of the same name.
    std::vector<std::pair<std::string, std::string>> env_overrides;
    // The child's standard output is a pipe whose reader is gone before the
    // child starts: its writes fail as they would for a reader that quit.
    bool stdout_unread = false;
    // The child writes to this process's own standard output and error, not
    // to pipes: its outputs as read_outputs gives them are empty.
    bool outputs_inherited = false;
};

struct ChildOutput {
    std::string out;
    std::string err;
    // False when a deadline passed first: the outputs hold what had come.
    bool complete = true;
    // How many bytes each stream carried, also those past the limit to keep.
    std::uint64_t out_size = 0;
    std::uint64_t err_size = 0;
};

using Deadline = std::chrono::steady_clock::time_point;

// Told of each piece of output as it is kept (bytes past the limit to keep
// are not told), on the reading thread: `standard_error` says which stream.
using OutputObserver = std::function<void(bool standard_error, std::string_view bytes)>;

// A process that a child started (directly or not) and that was still running
// when the child itself had ended and a short grace period had passed. It has
// been ended by the time it is reported.
struct LeftoverProcess {
    std::int64_t id = 0;       // the system's process id
    std::string name;          // its program name as the system reports it (UTF-8), e.g. "sleep"
    bool held_output = false;  // it held the child's standard output or standard error open
};

// A running child with pipes on its three standard streams. A step that can
// fail returns its error (in std::system_category(), with the system's own
// numbers), so that callers can tell which one failed; results come through
// out-parameters. On Linux the child runs in a session of its own, and it is
// ended together with everything it started when this process dies,
// however it dies.
class ChildProcess {
  public:
    // On failure `error` is set and the child returned is not started: only
    // started() and its destructor may be called on it.
    static ChildProcess spawn(const SpawnRequest& request, std::error_code& error);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes every pipe still open and reaps the child if it was not waited for.
    ~ChildProcess();

    bool started() const;
    // Hands bytes to the child's standard input and returns at once: a
    // thread of its own writes them, so a child that never reads blocks
    // nothing, and no write fails because the child has gone (this process
    // keeps a read end of the pipe). Gives the error of an earlier write
    // that failed.
    std::error_code write_stdin(std::string_view bytes);
    // The child sees end of input once the bytes handed over are written.
    void close_stdin();
    // Once the child has been waited for: how many bytes handed to
    // write_stdin it never read. Gives the error of a write that failed.
    std::error_code unread_input(std::uint64_t& unread);
    // Reads standard output alone until what came holds `text`, or to its
    // end; `got` holds what came, also when reading failed. Standard error is
    // left for read_outputs.
    std::error_code read_stdout_until(std::string_view text, std::string& got);
    // Closes the reading end of standard output, so that the child's later
    // writes there fail as they would for a reader that quit.
    void close_stdout();
    // Reads standard output and standard error together, to their ends, or
    // until `deadline` passes. Of each stream at most `keep_at_most` bytes
    // are kept; the rest is read and counted only, so the child never blocks.
    // An `observer` is told of each kept piece as it comes.
    std::error_code read_outputs(ChildOutput& output, std::optional<Deadline> deadline = std::nullopt,
                                 std::size_t keep_at_most = std::numeric_limits<std::size_t>::max(),
                                 const OutputObserver& observer = {});
    // Waits for the child to end. The exit code is 32 bits read as signed; a
    // child ended by a signal gives a non-zero code (128 + signal number).
    std::error_code wait(std::int32_t& exit_code);
    // As wait(), but gives up at `deadline`, leaving `exit_code` empty.
    std::error_code wait_until(Deadline deadline, std::optional<std::int32_t>& exit_code);
    // Ends the child at once, together with everything it started when it
    // runs contained (its process group on POSIX, its job on Windows);
    // otherwise the child alone. Nothing happens once it has been waited for.
    void end_tree();
    // After wait() (or wait_until() that gave a code): the processes the child
    // left running, in order of process id; empty when it left none. Each has been
    // ended, and the child's pipes are closed by then.
    const std::vector<LeftoverProcess>& leftovers() const;
    // How long the child has been running since it started, or ran until it
    // ended; nothing when the system cannot tell. Windows asks the system
    // for the process's own times, so a slow process start counts as
    // running; elsewhere it is measured from the spawn.
    std::optional<std::chrono::nanoseconds> running_time() const;
    // After wait(): the name of the signal that ended the child ("SIGSEGV"),
    // whose exit code then reads 128 + its number; nothing when it exited by
    // itself (so a child that exits with 139 is not taken for a crash), and
    // always on Windows.
    std::optional<std::string> end_signal_name() const;

    struct State;

  private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
