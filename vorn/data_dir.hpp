// Where the tool keeps its data, and how text from outside (command line,
// JSON files) becomes a path without escaping that directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace vorn {

// ZINT_HOME, else $HOME/.zint, else %USERPROFILE%/.zint. Throws when none of
// the three is set.
std::filesystem::path data_directory();

// The directory that holds every perch and the session cache.
std::filesystem::path vornery_directory(const std::filesystem::path& data_dir);

// True when `name` is exactly one ordinary path component: not empty, not "."
// or "..", no separator, no drive prefix, no NUL, and nothing Windows would
// take for another name (see windows_would_alias).
bool is_safe_component(std::string_view name);

// Paths are built from UTF-8 text and handed to SQLite as UTF-8, on every
// platform (a plain std::string would mean the ANSI code page on Windows).
using platform::path_from_utf8;
using platform::path_to_utf8;

}  // namespace vorn
