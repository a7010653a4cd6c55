#include "platform/console.hpp"

#include <unistd.h>

namespace platform {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// Text attributes belong to the Windows console alone.
std::optional<std::uint16_t> console_text_attributes() { return std::nullopt; }

bool set_console_text_attributes(std::uint16_t) { return false; }

// TERM is set wherever a POSIX terminal is; without it, no colour is known.
bool ansi_color_without_terminal_description() { return false; }

}  // namespace platform
