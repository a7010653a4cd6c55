// Lossy UTF-8 decoding: the output is valid UTF-8, valid input comes back
// unchanged, and each maximal invalid subpart becomes one U+FFFD. The checks
// use a decoder of their own, written from the table of well-formed byte
// sequences, rather than the one under test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "runner/utf8.hpp"

namespace {

struct ByteRange {
    std::uint8_t low;
    std::uint8_t high;
};

// Each row: the ranges of the bytes of one kind of well-formed sequence.
struct SequenceForm {
    ByteRange bytes[4];
    std::size_t length;
};

constexpr SequenceForm kWellFormed[] = {
    {{{0x00, 0x7F}}, 1},
    {{{0xC2, 0xDF}, {0x80, 0xBF}}, 2},
    {{{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}, 3},
    {{{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}, 3},
    {{{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}, 3},
    {{{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}, 3},
    {{{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
    {{{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
    {{{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
};

// How many bytes at `at` match the start of the well-formed form `form`.
std::size_t matching_prefix(std::string_view bytes, std::size_t at, const SequenceForm& form) {
    std::size_t matched = 0;
    while (matched < form.length && at + matched < bytes.size()) {
        const auto byte = static_cast<std::uint8_t>(bytes[at + matched]);
        if (byte < form.bytes[matched].low || byte > form.bytes[matched].high) break;
        ++matched;
    }
    return matched;
}

// The reference decoding: a whole well-formed sequence is copied; otherwise
// the longest prefix of one (at least one byte) is a maximal subpart and
// becomes U+FFFD.
std::string reference_lossy(std::string_view bytes, bool& was_valid) {
    std::string text;
    was_valid = true;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t longest = 0;
        bool whole = false;
        for (const SequenceForm& form : kWellFormed) {
            const std::size_t matched = matching_prefix(bytes, at, form);
            if (matched == form.length) {
                whole = true;
                longest = matched;
                break;
            }
            if (matched > longest) longest = matched;
        }
        if (whole) {
            text.append(bytes.substr(at, longest));
            at += longest;
        } else {
            was_valid = false;
            text.append("\xEF\xBF\xBD");
            at += longest == 0 ? 1 : longest;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string decoded = runner::utf8_lossy(bytes);

    bool was_valid = false;
    const std::string expected = reference_lossy(bytes, was_valid);
    fuzz::require(decoded == expected, "each maximal invalid subpart becomes one U+FFFD");
    fuzz::require(runner::is_valid_utf8(bytes) == was_valid, "is_valid_utf8 agrees with the reference");
    if (was_valid) fuzz::require(decoded == bytes, "valid input comes back unchanged");

    bool output_valid = false;
    reference_lossy(decoded, output_valid);
    fuzz::require(output_valid, "the output is valid UTF-8");
    fuzz::require(runner::is_valid_utf8(decoded), "is_valid_utf8 accepts the output");
    return 0;
}
