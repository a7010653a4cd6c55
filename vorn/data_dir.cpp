#include "vorn/data_dir.hpp"

#include "platform/environment.hpp"
#include "vorn/windows_alias.hpp"

#include <stdexcept>

namespace vorn {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    std::optional<std::string> value = platform::get_env(name);
    if (value && value->empty()) value.reset();
    return value;
}

}  // namespace

std::filesystem::path data_directory() {
    if (const auto explicit_home = non_empty_env("ZINT_HOME")) {
        return path_from_utf8(*explicit_home);
    }
    // USERPROFILE is the Windows home; POSIX systems do not set it, so asking
    // for it last needs no platform switch.
    for (const char* home_var : {"HOME", "USERPROFILE"}) {
        if (const auto home = non_empty_env(home_var)) {
            return path_from_utf8(*home) / ".zint";
        }
    }
    throw std::runtime_error("cannot find the data directory: set ZINT_HOME or HOME");
}

std::filesystem::path vornery_directory(const std::filesystem::path& data_dir) { return data_dir / "vornery"; }

bool is_safe_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    // ':' would make "C:x" a drive-relative path on Windows.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        return false;
    }
    if (windows_would_alias(name)) {
        return false;
    }
    const std::filesystem::path as_path = path_from_utf8(name);
    return !as_path.has_root_path() && std::distance(as_path.begin(), as_path.end()) == 1;
}

}  // namespace vorn
