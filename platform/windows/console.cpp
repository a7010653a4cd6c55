/*
 * Reads and sets the text attributes of the console behind standard output, looking the handle up
 * at every use.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/console.hpp"

namespace platform {

bool stdout_is_terminal() {
    DWORD mode = 0;
    // The call fails for a file or pipe, so its success is the answer and the mode goes unused.
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::optional<std::uint16_t> console_text_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
    return static_cast<std::uint16_t>(info.wAttributes);
}

bool set_console_text_attributes(std::uint16_t attributes) {
    return ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes) != 0;
}

bool ansi_color_without_terminal_description() { return true; }

}  // namespace platform
