// Trimming by the Unicode White_Space property.
#pragma once

#include <string_view>

namespace hook_chain {

// `text` (valid UTF-8) without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace hook_chain
