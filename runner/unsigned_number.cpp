/*
 * Parses decimal text with an optional leading plus sign into 64 bits, or returns an error
 * message.
 */
#include "runner/unsigned_number.hpp"

#include <limits>
#include <string_view>

namespace runner {

std::variant<std::uint64_t, NumberError> parse_unsigned(const std::string& text) {
    std::string_view digits = text;
    if (digits.empty()) return NumberError{"cannot parse integer from empty string"};
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return NumberError{"invalid digit found in string"};
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return NumberError{"invalid digit found in string"};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying: at 1844674407370955161 a digit 5 still fits, 6 does not. Only
        // recorded here, so that a bad character later in the text is the error reported.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    if (overflow) return NumberError{"number too large to fit in target type"};
    return value;
}

}  // namespace runner
