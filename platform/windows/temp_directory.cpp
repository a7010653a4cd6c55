#include "platform/windows/windows_api.hpp"

#include "platform/temp_directory.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

const char* temp_directory_variable() { return "TMP"; }

std::filesystem::path temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            // Name the directory the system was asked to use (TMP comes
            // first, then TEMP), so that the failure says what to fix.
            const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
            std::optional<std::string> configured = get_env("TMP");
            if (!configured || configured->empty()) configured = get_env("TEMP");
            throw std::filesystem::filesystem_error("temporary directory",
                                                    std::filesystem::path(windows::widen(configured.value_or(""))),
                                                    error);
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    std::filesystem::path directory = std::filesystem::absolute(std::filesystem::path(buffer));
    // GetTempPathW ends the path with a separator; drop it unless it is the root.
    if (!directory.has_filename() && directory != directory.root_path()) directory = directory.parent_path();
    return directory;
}

}  // namespace platform
