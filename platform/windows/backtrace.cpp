// Backtraces on Windows: module and offset per frame. No library reads GCC's
// DWARF from a PE file at run time, so the names come afterwards from
// x86_64-w64-mingw32-addr2line.
#include "platform/windows/windows_api.hpp"

#include "platform/backtrace.hpp"
#include "platform/windows/windows_text.hpp"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace platform {
namespace {

HMODULE module_of(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::string module_file_name(HMODULE module) {
    wchar_t path[32768];
    const DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) return "<program>";
    const std::wstring_view full(path, length);
    return windows::narrow(full.substr(full.find_last_of(L"\\/") + 1));
}

}  // namespace

std::string capture_backtrace(const void* return_address) {
    void* frames[max_backtrace_frames + 16];
    // Frame 0 would be this function.
    const USHORT count = ::RtlCaptureStackBackTrace(1, static_cast<DWORD>(std::size(frames)), frames, nullptr);
    USHORT first = 0;
    for (USHORT index = 0; index < count; ++index) {
        if (frames[index] == return_address) {
            first = index;
            break;
        }
    }

    const HMODULE program = ::GetModuleHandleW(nullptr);
    const std::string name = module_file_name(program);
    std::string text;
    unsigned number = 0;
    for (USHORT index = first; index < count && number < max_backtrace_frames; ++index) {
        // The thread's entry lies in the system's DLLs.
        if (module_of(frames[index]) != program) break;
        // A return address follows the call; one byte back lies in the call.
        const auto offset =
            reinterpret_cast<std::uintptr_t>(frames[index]) - 1 - reinterpret_cast<std::uintptr_t>(program);
        char line[64];
        std::snprintf(line, sizeof line, "%4u: ", number++);
        text += line;
        text += name;
        std::snprintf(line, sizeof line, "+0x%llx\n", static_cast<unsigned long long>(offset));
        text += line;
    }
    return text;
}

}  // namespace platform
