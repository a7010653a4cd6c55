#include "platform/windows/windows_api.hpp"

#include "platform/standard_streams.hpp"

#include <algorithm>
#include <system_error>

#include "platform/error_of.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

namespace {

std::error_code win32_error(DWORD error) { return std::error_code(static_cast<int>(error), std::system_category()); }

}  // namespace

std::error_code write_all(StdStream stream, std::string_view bytes) {
    const HANDLE handle = ::GetStdHandle(stream == StdStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return win32_error(ERROR_INVALID_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // A console takes UTF-16 whatever its code page; bytes written to it
        // would be read in the console's code page instead.
        std::wstring text = windows::widen(bytes);
        std::wstring_view rest = text;
        while (!rest.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) return win32_error(::GetLastError());
            rest.remove_prefix(written);
        }
        return {};
    }
    return error_of([&] { windows::write_fully(handle, bytes, "write"); });
}

// Windows has no SIGPIPE: a write to a closed pipe already fails.
void ignore_broken_pipe() {}

std::error_code read_standard_input(std::string& bytes, std::size_t at_most) {
    bytes.clear();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as empty, like /dev/null.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
    char buffer[65536];
    while (bytes.size() < at_most) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, at_most - bytes.size()));
        if (!::ReadFile(input, buffer, wanted, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // The writer closing its end of the pipe is the end of input.
            if (error == ERROR_BROKEN_PIPE) return {};
            return win32_error(error);
        }
        if (got == 0) return {};
        bytes.append(buffer, got);
    }
    return {};
}

}  // namespace platform
