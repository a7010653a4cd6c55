// The running process itself: its identity, its executable and its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

std::uint32_t current_process_id();
// Ends the process at once as if killed from outside: no handler, no flush,
// no exit code of its own choosing. POSIX: SIGKILL (a parent sees status
// 137). Windows: TerminateProcess with status 1, what `taskkill /F` and the
// Task Manager leave.
[[noreturn]] void kill_current_process();
// Stops the process at once with `status`, without running static
// destructors (worker threads may still be running).
[[noreturn]] void exit_process(int status);
// Where this process's executable lies, with symbolic links resolved; nothing
// when the system cannot tell.
std::optional<std::filesystem::path> executable_path();
// The name of signal number `signal` (e.g. "SIGSEGV"); nothing for a number
// that names no signal, and on systems without signals.
std::optional<std::string> signal_name(int signal);

}  // namespace platform
