// Compiled terminfo descriptions: finding one for a terminal name, reading
// it, and expanding its parameterised strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner::terminfo {

// Positions of the capabilities this program uses, in the standard order of
// the compiled format.
namespace number_index {
inline constexpr std::size_t max_colors = 13;  // "colors"
}
namespace string_index {
inline constexpr std::size_t exit_attribute_mode = 39;  // "sgr0"
inline constexpr std::size_t set_attributes = 131;      // "sgr"
inline constexpr std::size_t orig_pair = 297;           // "op"
inline constexpr std::size_t set_a_foreground = 359;    // "setaf"
}  // namespace string_index

// One terminal's capabilities as stored in its compiled description.
struct Description {
    std::vector<std::string> names;  // the "|"-separated names, first is the primary
    std::vector<bool> booleans;
    std::vector<std::int32_t> numbers;                // negative: absent or cancelled
    std::vector<std::optional<std::string>> strings;  // nothing: absent or cancelled

    // The number at `index`, or nothing when absent.
    std::optional<std::int32_t> number(std::size_t index) const;
    // The string at `index`, or nothing when absent.
    std::optional<std::string_view> string(std::size_t index) const;
};

// Files larger than this are not descriptions; they are not read.
inline constexpr std::size_t max_description_size = 1024 * 1024;

// Reads a compiled description in the legacy (16-bit numbers) or the
// extended-number (32-bit numbers) format. Nothing when the bytes are not a
// well-formed description: every count and offset is checked against them.
std::optional<Description> parse_description(std::span<const std::byte> bytes);
std::optional<Description> parse_description(std::string_view bytes);

// ---- finding a description ----------------------------------------------------

// The value of an environment variable, or nothing when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The directories searched, in order, given TERMINFO, TERMINFO_DIRS and HOME.
std::vector<std::filesystem::path> search_directories(const EnvironmentLookup& env);

// The first file describing `term` in the search directories: under the
// name's first character, or under that character's code in two-digit
// lower-case hexadecimal. Names that could leave the directory are refused.
std::optional<std::filesystem::path> find_description_file(std::string_view term,
                                                           const EnvironmentLookup& env);

// Finds and reads the description of `term`; nothing when it is missing or
// damaged.
std::optional<Description> load_description(std::string_view term, const EnvironmentLookup& env);

// ---- parameterised strings ----------------------------------------------------------

using Parameter = std::variant<std::int32_t, std::string>;

// The static variables %PA..%PZ, which keep their values from one expansion
// to the next for the same terminal.
struct StaticVariables {
    std::array<Parameter, 26> values{};
};

// Expands the "%" language of a string capability with up to nine
// parameters (missing ones are 0). Nothing when the string is malformed or
// would need more than the expander allows (stack depth, output length).
std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters,
                                  StaticVariables& statics);
std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters = {});

// Removes the "$<...>" delay marks, which ask for padding and are never sent
// to the terminal themselves.
std::string strip_delays(std::string_view sequence);

}  // namespace runner::terminfo
