/*
 * Converts between UTF-8 and UTF-16 and builds the path form handed to the wide file calls. Both
 * converters call the system twice, once to measure and once to fill a string of exactly that
 * size. The two-argument os_path wraps the throwing one for callers that work with error codes.
 */
#include "platform/windows/windows_text.hpp"

#include "platform/windows/windows_api.hpp"

#include <algorithm>
#include <limits>

#include "platform/windows/errors.hpp"

namespace platform {

namespace windows {

namespace {

// The conversion calls take lengths as int; a plain cast of a larger size could turn negative.
int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::system_error(ERROR_INVALID_PARAMETER, std::system_category(), "text too long to convert");
    }
    return static_cast<int>(size);
}

}  // namespace

std::wstring widen(std::string_view text) {
    // The conversion calls reject a length of zero, so empty text must return before them.
    if (text.empty()) return {};
    const int length = checked_length(text.size());
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) throw_last_error("MultiByteToWideChar");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int length = checked_length(text.size());
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) throw_last_error("WideCharToMultiByte");
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
    return bytes;
}

std::wstring os_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    // Done before the prefix test, so `//?/C:/x` is recognised too and returned as `\\?\C:\x`.
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
    if (text.empty()) return text;
    // GetFullPathNameW is plain text work with no length limit: it makes the
    // path absolute and resolves "." and "..", which \\?\ paths may not hold.
    std::wstring full(text.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return text;  // the call that uses it reports the fault
        // A result that fits is counted without its terminator, so it is below the buffer size;
        // otherwise the count is the size needed.
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length + 1);
    }
    // Drops the two leading backslashes: `\\server\share\x` becomes `\\?\UNC\server\share\x`.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

std::error_code os_path(const std::filesystem::path& path, std::wstring& name) {
    try {
        // Assigned only once the conversion has succeeded, so a failure leaves `name` as it was.
        name = os_path(path);
        return {};
    } catch (const std::system_error& failure) {
        return failure.code();
    }
}

}  // namespace windows

}  // namespace platform
