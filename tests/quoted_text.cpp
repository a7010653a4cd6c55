#include "tests/quoted_text.hpp"

namespace hook_chain {
namespace {

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Moves `at` back to the start of the UTF-8 sequence it lies in; a run of
// more continuation bytes than a sequence holds is invalid anyway and is cut
// where it is.
std::size_t sequence_start(std::string_view text, std::size_t at) {
    for (std::size_t back = 0; back < 4 && at - back > 0; ++back) {
        if (!is_continuation_byte(text[at - back])) return at - back;
    }
    return at;
}

}  // namespace

std::string quoted_text(std::string_view text, std::uint64_t left_out_inside) {
    if (text.size() <= 2 * quoted_end_bytes) return std::string(text);
    const std::size_t head_end = sequence_start(text, quoted_end_bytes);
    // The tail starts after a sequence cut at its front, never inside one.
    std::size_t tail_start = text.size() - quoted_end_bytes;
    for (int skipped = 0; skipped < 3 && is_continuation_byte(text[tail_start]); ++skipped) ++tail_start;
    const std::uint64_t left_out = tail_start - head_end + left_out_inside;
    std::string quoted(text.substr(0, head_end));
    quoted += "\n[... " + std::to_string(left_out) + " bytes left out ...]\n";
    quoted += text.substr(tail_start);
    return quoted;
}

}  // namespace hook_chain
