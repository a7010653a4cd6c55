// UTF-8 and UTF-16 conversions and the wide path form used by the Windows
// implementation of the platform seam. Windows only; never included by code
// outside platform/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform::windows {

// Invalid UTF-8 becomes U+FFFD rather than an error.
std::wstring widen(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// The path as the wide file APIs should get it: made absolute, with
// backslashes, and with the \\?\ prefix (\\?\UNC\ for a share), so that no
// MAX_PATH limit applies. Paths that already carry a device prefix are
// returned as they are.
std::wstring os_path(const std::filesystem::path& path);
// The same, with a failure to convert returned instead of thrown.
std::error_code os_path(const std::filesystem::path& path, std::wstring& name);

}  // namespace platform::windows
