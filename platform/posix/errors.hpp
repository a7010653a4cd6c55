// Errors of POSIX calls, as the platform functions report them. Internal to
// platform/.
#pragma once

#include <cerrno>
#include <system_error>

namespace platform::posix {

// errno of the call that just failed.
inline std::error_code last_error() { return {errno, std::system_category()}; }

[[noreturn]] inline void throw_errno(int error, const char* what) {
    throw std::system_error(error, std::system_category(), what);
}

[[noreturn]] inline void throw_last_errno(const char* what) { throw_errno(errno, what); }

}  // namespace platform::posix
