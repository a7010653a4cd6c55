// The terminal or console behind standard output, and its colours.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Whether standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// The current text attributes of the console behind standard output, or
// nothing when standard output is not a console (always nothing on POSIX).
std::optional<std::uint16_t> console_text_attributes();
// Sets them; returns false when the console refused (or there is none).
bool set_console_text_attributes(std::uint16_t attributes);
// Whether colour asked for where there is neither a console nor a terminal
// description (TERM unset) is written as ANSI sequences: true on Windows,
// where TERM is normally unset and terminals and CI log viewers show them.
bool ansi_color_without_terminal_description();

}  // namespace platform
