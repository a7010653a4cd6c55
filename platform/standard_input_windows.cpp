#include "platform/windows/windows_api.hpp"

#include "platform/standard_input.hpp"

#include <system_error>

namespace platform {

std::string read_standard_input() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // No standard input at all reads as empty, like /dev/null.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // The writer closing its end of the pipe is the end of input.
            if (error == ERROR_BROKEN_PIPE) return bytes;
            throw std::system_error(static_cast<int>(error), std::system_category(), "read standard input");
        }
        if (got == 0) return bytes;
        bytes.append(buffer, got);
    }
}

}  // namespace platform
