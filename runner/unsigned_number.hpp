// Unsigned decimal numbers as the command line and the environment give them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace runner {

// Why a text is no number, in the words the messages quote.
struct NumberError {
    std::string text;
};

// Parses an unsigned decimal number with an optional leading "+".
std::variant<std::uint64_t, NumberError> parse_unsigned(const std::string& text);

}  // namespace runner
