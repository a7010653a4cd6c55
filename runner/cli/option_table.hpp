// The runner's options, in the order the help text shows them.
#pragma once

#include <span>
#include <string_view>

namespace runner {

struct OptionSpec {
    char short_name = 0;           // 0: none
    std::string_view long_name{};  // empty: none
    bool takes_value = false;
    std::string_view hint{};  // shown after the name for value options
    bool repeats = false;
    bool in_help = true;
    std::string_view description{};  // help rows; "\n" separates lines

    // The name used in messages: the long name when there is one.
    std::string_view display_name() const;
};

std::span<const OptionSpec> option_table();

}  // namespace runner
