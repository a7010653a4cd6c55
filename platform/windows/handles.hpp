// Handles shared by the Windows implementations. Internal to platform/.
#pragma once

#include "platform/windows/windows_api.hpp"

#include <string_view>

namespace platform::windows {

// Closes `handle` unless it is null or invalid, and sets it to null.
void close_handle(HANDLE& handle);

// Writes every byte, continuing short writes. Throws std::system_error
// naming `what` on failure.
void write_fully(HANDLE handle, std::string_view bytes, const char* what);

}  // namespace platform::windows
