// Text as the content of a JSON string literal.
#pragma once

#include <string>
#include <string_view>

namespace runner {

// Escapes quote, backslash and the control characters; \b \t \n \f \r keep
// their short forms, the other C0 controls and DEL become \u00xx (lower-case
// hex). Every other byte, including UTF-8 sequences, is copied unchanged.
std::string escape_json(std::string_view text);

}  // namespace runner
