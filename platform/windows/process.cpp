/*
 * Win32 answers about the running process, and two ways to end it: at once, or after flushing
 * stdio.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/process.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

void kill_current_process() {
    ::TerminateProcess(::GetCurrentProcess(), 1);
    std::abort();  // not reached: TerminateProcess on the calling process does not return
}

void exit_process(int status) {
    // _Exit need not flush stdio buffers, so without this call pending output could be lost.
    std::fflush(nullptr);
    std::_Exit(status);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A truncated path returns the buffer size itself, so only a smaller length means a whole
        // path; otherwise 260 doubles to 520 and so on, with 33280 the last size tried.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;  // beyond any path Windows gives out
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> signal_name(int) { return std::nullopt; }

}  // namespace platform
