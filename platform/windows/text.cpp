/*
 * Turns the wide command line and the system's error messages into UTF-8 through windows::narrow,
 * and falls back to a plainer result when Windows gives none.
 */
#include "platform/windows/windows_api.hpp"
#include <shellapi.h>

#include "platform/text.hpp"
#include "platform/windows/windows_text.hpp"

#include <string>

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    // The wide command line keeps characters that `argv`, in the process's code page, may have
    // lost. The array is a single block, so one LocalFree releases it.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) arguments.push_back(windows::narrow(wide[index]));
    ::LocalFree(wide);
    return arguments;
}

std::string system_error_text(int code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer through its buffer argument, hence the cast
    // of `&buffer`.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "Unknown error " + std::to_string(code);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return windows::narrow(text);
}

}  // namespace platform
