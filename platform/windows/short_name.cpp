/*
 * Looks up the short name in a path's directory entry. An entry without one is a success that
 * leaves `name` empty, whereas a failed lookup returns an error.
 */
#include "platform/windows/windows_api.hpp"

#include "platform/short_name.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

std::error_code short_name(const std::filesystem::path& path, std::optional<std::string>& name) {
    // Cleared first, so that an error return does not leave the caller's old value behind.
    name.reset();
    std::wstring os_name;
    if (const std::error_code error = windows::os_path(path, os_name)) return error;
    // FindExInfoStandard fills cAlternateFileName: the short name, empty when
    // the entry has none.
    WIN32_FIND_DATAW found{};
    const HANDLE handle =
        ::FindFirstFileExW(os_name.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
    if (handle == INVALID_HANDLE_VALUE) return windows::last_error();
    ::FindClose(handle);
    if (found.cAlternateFileName[0] != L'\0') name = windows::narrow(found.cAlternateFileName);
    return {};
}

}  // namespace platform
