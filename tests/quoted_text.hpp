// Tool output or file content as a failure message quotes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hook_chain {

// How much of each end of a long text a message keeps.
inline constexpr std::size_t quoted_end_bytes = 32 * 1024;

// `text` unchanged when it is at most twice quoted_end_bytes long; else its
// first and last quoted_end_bytes (less, so as not to split a UTF-8
// sequence) around "\n[... N bytes left out ...]\n".
// `left_out_inside` bytes already taken out of the middle of a long `text`
// (one of more than twice quoted_end_bytes) count as left out too.
std::string quoted_text(std::string_view text, std::uint64_t left_out_inside = 0);

}  // namespace hook_chain
