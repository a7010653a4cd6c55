// JSON the suite writes itself: compact, members in insertion order, strings
// escaped as \" \\ \b \t \n \f \r and \u00xx (lower-case) for other controls.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace hook_chain {

inline std::string compact_json(const nlohmann::ordered_json& value) {
    // Invalid UTF-8 cannot reach here from the cases' literals; replacing it
    // keeps a stray byte from throwing out of a case.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace hook_chain
