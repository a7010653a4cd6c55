// The one seam between this project and the operating system. Everything that
// differs between POSIX and Windows (processes, console, thread ids, temporary
// directories, raw standard streams) is declared here and implemented once per
// platform in platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// ---- raw standard streams -------------------------------------------------

enum class StdStream { out, err };

// Writes all of `bytes` to the process's real standard output or error,
// bypassing every C and C++ buffer. A short write is continued and an
// interrupted one repeated. Throws std::system_error on failure (a closed pipe
// is an error, never a signal: see ignore_broken_pipe).
void write_all(StdStream stream, std::string_view bytes);

// Makes writes to a closed pipe fail with an error instead of ending the
// process. Idempotent; safe to call from any thread.
void ignore_broken_pipe();

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// ---- Windows console text attributes (no-ops elsewhere) --------------------

// The current text attributes of the console behind standard output, or
// nothing when standard output is not a console (always nothing on POSIX).
std::optional<std::uint16_t> console_text_attributes();
// Sets them; returns false when the console refused (or there is none).
bool set_console_text_attributes(std::uint16_t attributes);
// Whether colour asked for where there is neither a console nor a terminal
// description (TERM unset) is written as ANSI sequences: true on Windows,
// where TERM is normally unset and terminals and CI log viewers show them.
bool ansi_color_without_terminal_description();

// ---- threads and the process ----------------------------------------------

// A number that identifies the calling thread within the process.
std::uint64_t current_thread_id();
// Gives the calling thread an OS-visible name (best effort; debuggers and
// process listings show it). The runner keeps the full name itself.
void set_current_thread_name(const std::string& name);
std::uint32_t current_process_id();
// Ends the process at once as if killed from outside: no handler, no flush,
// no exit code of its own choosing. POSIX: SIGKILL (a parent sees status
// 137). Windows: TerminateProcess with status 1, what `taskkill /F` and the
// Task Manager leave.
[[noreturn]] void kill_current_process();
// Logical processors this process may run on; 0 when unknown.
unsigned available_parallelism();
// Stops the process at once with `status`, without running static
// destructors (worker threads may still be running).
[[noreturn]] void exit_process(int status);
// Where this process's executable lies, with symbolic links resolved; nothing
// when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// ---- environment ------------------------------------------------------------

// The value of an environment variable, or nothing when unset.
std::optional<std::string> get_env(const std::string& name);

// ---- file system --------------------------------------------------------------

// The platform's temporary directory, made absolute. Throws
// std::filesystem::filesystem_error naming the configured directory when the
// system cannot give it (on Windows: a TMP or TEMP too long for it).
std::filesystem::path temp_directory();
// The environment variable that, set for a child, names its temporary
// directory before any other: TMPDIR on POSIX, TMP on Windows.
const char* temp_directory_variable();
// Creates exactly one directory, failing when the name exists. On POSIX the
// directory is private to the user (mode 0700).
std::error_code make_directory_exclusive(const std::filesystem::path& path);


// ---- child processes ----------------------------------------------------------

struct SpawnRequest {
    std::filesystem::path program;  // started as given, never searched in PATH
    std::vector<std::string> args;  // after the program itself
    // Set on the child alone, replacing inherited values of the same name.
    std::vector<std::pair<std::string, std::string>> env_overrides;
};

struct ChildOutput {
    std::string out;
    std::string err;
    // False when a deadline passed first: the outputs hold what had come.
    bool complete = true;
};

using Deadline = std::chrono::steady_clock::time_point;

// A running child with pipes on its three standard streams. Each step throws
// std::system_error so that callers can tell which one failed. On Linux the
// child is killed when the thread that spawned it ends (so also when this
// process dies, however): spawn and wait for a child on the same thread.
class ChildProcess {
  public:
    static ChildProcess spawn(const SpawnRequest& request);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Closes every pipe still open and reaps the child if it was not waited for.
    ~ChildProcess();

    // Writes all bytes to the child's standard input.
    void write_stdin(std::string_view bytes);
    // Closes the child's standard input so that it sees end of input.
    void close_stdin();
    // Reads standard output and standard error together, to their ends, or
    // until `deadline` passes.
    ChildOutput read_outputs(std::optional<Deadline> deadline = std::nullopt);
    // Waits for the child to end. The exit code is 32 bits read as signed; a
    // child ended by a signal gives a non-zero code (128 + signal number).
    std::int32_t wait();
    // As wait(), but gives up at `deadline` and then returns nothing.
    std::optional<std::int32_t> wait_until(Deadline deadline);
    // Ends the child at once, together with everything it started when it
    // runs contained (its process group on POSIX, its job on Windows);
    // otherwise the child alone. Nothing happens once it has been waited for.
    void end_tree();

    struct State;

  private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform
