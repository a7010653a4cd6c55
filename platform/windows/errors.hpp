// Errors of Win32 calls, as the platform functions report them. Internal to
// platform/.
#pragma once

#include "platform/windows/windows_api.hpp"

#include <system_error>

namespace platform::windows {

inline std::error_code win32_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// GetLastError() of the call that just failed.
inline std::error_code last_error() { return win32_error(::GetLastError()); }

[[noreturn]] inline void throw_win32(DWORD error, const char* what) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

[[noreturn]] inline void throw_last_error(const char* what) { throw_win32(::GetLastError(), what); }

}  // namespace platform::windows
