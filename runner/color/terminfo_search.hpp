// Finding the compiled terminfo description of a terminal name on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/color/terminfo_description.hpp"
#include "runner/environment_lookup.hpp"

namespace runner::terminfo {

// The directories searched, in order, given TERMINFO, TERMINFO_DIRS and HOME.
std::vector<std::filesystem::path> search_directories(const EnvironmentLookup& env);

// The first file describing `term` in the search directories: under the
// name's first character, or under that character's code in two-digit
// lower-case hexadecimal. Names that could leave the directory are refused.
std::optional<std::filesystem::path> find_description_file(std::string_view term, const EnvironmentLookup& env);

// Finds and reads the description of `term`; nothing when it is missing or
// damaged.
std::optional<Description> load_description(std::string_view term, const EnvironmentLookup& env);

}  // namespace runner::terminfo
