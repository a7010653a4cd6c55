// The process's own standard streams as raw bytes, past every C and C++
// buffer and without newline translation.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

enum class StdStream { out, err };

// Writes all of `bytes` to the process's real standard output or error,
// bypassing every C and C++ buffer. A short write is continued and an
// interrupted one repeated. Returns the error of a write that failed (a
// closed pipe is an error, never a signal: see ignore_broken_pipe).
std::error_code write_all(StdStream stream, std::string_view bytes);

// Makes writes to a closed pipe fail with an error instead of ending the
// process. Idempotent; safe to call from any thread.
void ignore_broken_pipe();

// Reads standard input to its end, or until `at_most` bytes have come
// (reading nothing past them), into `bytes`; on failure they hold what came.
std::error_code read_standard_input(std::string& bytes, std::size_t at_most = std::numeric_limits<std::size_t>::max());

}  // namespace platform
