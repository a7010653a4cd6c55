#include "platform/windows/windows_api.hpp"

#include "platform/temp_directory.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

namespace {

// The directory the system was asked to use (TMP comes first, then TEMP), so
// that a failure says what to fix.
std::filesystem::path configured_directory() {
    std::optional<std::string> configured = get_env("TMP");
    if (!configured || configured->empty()) configured = get_env("TEMP");
    return std::filesystem::path(windows::widen(configured.value_or("")));
}

// A TMP naming a device (`NUL`, `C:\x\CON`) comes back in the device
// namespace, `\\.\NUL\`: no folder, and what is made "in" it lands elsewhere
// (under Wine at the host's root). A drive or share there (`\\.\C:\`,
// `\\.\UNC\`) is a folder.
bool names_a_device(std::wstring_view path) {
    constexpr std::wstring_view device_namespace = L"\\\\.\\";
    if (!path.starts_with(device_namespace)) return false;
    const std::wstring_view rest = path.substr(device_namespace.size());
    const bool drive = rest.size() >= 3 && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'/') &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    return !drive && !rest.starts_with(L"UNC\\");
}

}  // namespace

const char* temp_directory_variable() { return "TMP"; }

std::error_code temp_directory(std::filesystem::path& directory) {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
            directory = configured_directory();
            return error;
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    if (names_a_device(buffer)) {
        // Reported as a folder that does not exist is.
        directory = configured_directory();
        return std::error_code(ERROR_PATH_NOT_FOUND, std::system_category());
    }
    std::error_code error;
    directory = std::filesystem::absolute(std::filesystem::path(buffer), error);
    if (error) {
        directory = configured_directory();
        return error;
    }
    // GetTempPathW ends the path with a separator; drop it unless it is the root.
    if (!directory.has_filename() && directory != directory.root_path()) directory = directory.parent_path();
    return {};
}

}  // namespace platform
