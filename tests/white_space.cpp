#include "tests/white_space.hpp"

#include <array>

namespace hook_chain {
namespace {

// The White_Space characters of ASCII, and the others UTF-8 encoded. Each
// multi-byte one begins with a lead byte, so in valid UTF-8 a match at
// either end is a whole character.
constexpr std::string_view ascii_white_space = "\t\n\v\f\r ";
constexpr std::array<std::string_view, 19> multi_byte_white_space = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t leading_white_space(std::string_view text) {
    if (text.empty()) return 0;
    if (static_cast<unsigned char>(text.front()) < 0x80) {
        return ascii_white_space.find(text.front()) != std::string_view::npos ? 1 : 0;
    }
    for (std::string_view space : multi_byte_white_space) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailing_white_space(std::string_view text) {
    if (text.empty()) return 0;
    if (static_cast<unsigned char>(text.back()) < 0x80) {
        return ascii_white_space.find(text.back()) != std::string_view::npos ? 1 : 0;
    }
    for (std::string_view space : multi_byte_white_space) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (const std::size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

}  // namespace hook_chain
