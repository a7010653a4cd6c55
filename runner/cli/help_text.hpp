// The text that -h/--help prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

// `program` is the program path as received ("..." when there was none).
std::string help_text(const std::string& program);

// Lays out one description in rows of at most `width` characters: words of
// each line rejoined with single spaces; empty lines give no row.
std::vector<std::string> wrap_description(std::string_view description, std::size_t width);

}  // namespace runner
