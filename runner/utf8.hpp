// Lossy UTF-8 decoding: valid sequences are kept, each maximal invalid
// subpart becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace runner {

std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace runner
