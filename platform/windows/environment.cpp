/*
 * Reads environment variables through the wide Win32 call, converting names and values between
 * narrow and wide text.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/environment.hpp"

#include "platform/windows/windows_text.hpp"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring wide_name = windows::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // Zero stands for both a missing variable and an empty one; the last error, cleared before
        // the call, tells them apart.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // On success `length` leaves out the NUL, so it is below the buffer size.
        if (length < value.size()) {
            value.resize(length);
            return windows::narrow(value);
        }
        value.resize(length);  // too small: `length` counts the terminating NUL
    }
}

char path_list_separator() { return ';'; }

}  // namespace platform
