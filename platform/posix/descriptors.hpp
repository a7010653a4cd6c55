// File descriptors shared by the POSIX implementations. Internal to platform/.
#pragma once

#include <string_view>

namespace platform::posix {

// Closes `fd` unless it is -1 already, and sets it to -1.
void close_fd(int& fd);

// Writes every byte to `fd`, continuing short writes and repeating
// interrupted ones. Throws std::system_error naming `what` on failure.
void write_fully(int fd, std::string_view bytes, const char* what);

}  // namespace platform::posix
