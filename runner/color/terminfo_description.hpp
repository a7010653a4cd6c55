// Compiled terminfo descriptions: one terminal's capabilities, read from the
// bytes of its description file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

}  // namespace runner::terminfo
