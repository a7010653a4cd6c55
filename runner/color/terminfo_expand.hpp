// Expanding the parameterised strings of a terminfo description.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace runner::terminfo {

using Parameter = std::variant<std::int32_t, std::string>;

// The static variables %PA..%PZ, which keep their values from one expansion
// to the next for the same terminal.
struct StaticVariables {
    std::array<Parameter, 26> values{};
};

// Expands the "%" language of a string capability with up to nine
// parameters (missing ones are 0). Nothing when the string is malformed or
// would need more than the expander allows (stack depth, output length).
std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters,
                                  StaticVariables& statics);
std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters = {});

// Removes the "$<...>" delay marks, which ask for padding and are never sent
// to the terminal themselves.
std::string strip_delays(std::string_view sequence);

}  // namespace runner::terminfo
