/*
 * Closes handles and writes whole buffers for the Windows code, reporting write failures by
 * exception.
 */
#include "platform/windows/handles.hpp"

#include <algorithm>

#include "platform/windows/errors.hpp"

namespace platform::windows {

void close_handle(HANDLE& handle) {
    // Win32 calls differ in which of these two values they return on failure, so both mean no
    // handle.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

void write_fully(HANDLE handle, std::string_view bytes, const char* what) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) throw_last_error(what);
        bytes.remove_prefix(written);
    }
}

}  // namespace platform::windows
