/*
 * Splits bytes into well-formed UTF-8 sequences and broken stretches, then either replaces the
 * broken ones or reports that one exists. Both public functions walk the input with sequence_at:
 * the sign of its result tells valid from invalid, its size how far to step. It is never zero, so
 * each walk ends. Empty input gives empty text and counts as valid.
 */
#include "runner/utf8.hpp"

#include <cstdint>

namespace runner {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or the length of the maximal
// invalid subpart (at least 1) as a negative number.
int sequence_at(std::string_view bytes, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    int need = 0;
    // Only the second byte has narrowed bounds: they shut out overlong forms (E0, F0), surrogates
    // (ED) and values past U+10FFFF (F4).
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= bytes.size()) return -k;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        // The failing byte is not counted, so it is tried again as a lead: E2 82 41 gives -2, one
        // replacement, and then "A" is kept.
        if (b < lo || b > hi) return -k;
    }
    return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const int n = sequence_at(bytes, i);
        if (n > 0) {
            text.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            text.append(kReplacement);
            i += static_cast<std::size_t>(-n);
        }
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace runner
