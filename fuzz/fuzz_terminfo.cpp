// Compiled terminfo descriptions and their parameterised strings. The input
// is read as a description and, on its own, expanded as a capability string.
// Parsing and expanding never crash or read out of bounds (the sanitizers
// watch), strings hold no NUL, expansions stay within the output cap, a description over the size
// cap is refused, and a description that parses yields colour sequences for
// setaf/sgr0 or no colour at all.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "runner/color/color_console.hpp"
#include "runner/color/terminfo_description.hpp"
#include "runner/color/terminfo_expand.hpp"

namespace {

namespace terminfo = runner::terminfo;

// The most an expansion may give (the expander's output cap).
constexpr std::size_t kMaxExpansion = 64 * 1024;

// Parameters taken from the first bytes of the input, so that the fuzzer
// steers them too: small numbers, large ones and a text.
std::vector<terminfo::Parameter> parameters_from(std::string_view bytes) {
    std::vector<terminfo::Parameter> parameters;
    for (std::size_t k = 0; k < 4 && k < bytes.size(); ++k) {
        const auto byte = static_cast<std::uint8_t>(bytes[k]);
        parameters.emplace_back(byte < 0xF0 ? static_cast<std::int32_t>(byte)
                                            : static_cast<std::int32_t>(0x7FFFFFF0 + (byte - 0xF0)));
    }
    parameters.emplace_back(std::string(bytes.substr(0, 8)));
    return parameters;
}

void check_expansion(std::string_view capability, const std::vector<terminfo::Parameter>& parameters,
                     terminfo::StaticVariables& statics) {
    const auto expanded = terminfo::expand(capability, parameters, statics);
    if (expanded) {
        fuzz::require(expanded->size() <= kMaxExpansion, "an expansion stays within the output cap");
        fuzz::require(terminfo::strip_delays(*expanded).size() <= expanded->size(), "removing delays never adds text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A description one byte over the cap is refused whatever it holds.
    std::string oversized(terminfo::max_description_size + 1, '\0');
    oversized[0] = '\x1A';
    oversized[1] = '\x01';
    if (terminfo::parse_description(std::string_view(oversized))) {
        fuzz::property_failed("a description over the size cap is read");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::vector<terminfo::Parameter> parameters = parameters_from(bytes);
    terminfo::StaticVariables statics;
    check_expansion(bytes, parameters, statics);

    const auto description = terminfo::parse_description(bytes);
    if (!description) return 0;
    fuzz::require(!description->names.empty(), "a description has a name");

    // Every string capability, whole up to its NUL, expanded as a terminal
    // would be asked to.
    for (const auto& capability : description->strings) {
        if (!capability) continue;
        fuzz::require(capability->find('\0') == std::string::npos, "a string capability holds no NUL");
        check_expansion(*capability, parameters, statics);
    }
    for (int color = 0; color < 8; ++color) {
        terminfo::StaticVariables color_statics;
        const auto sequences =
            runner::terminfo_color_sequences(*description, static_cast<runner::Color>(color), color_statics);
        if (!sequences) continue;  // no colour: the text is written plain
        fuzz::require(description->string(terminfo::string_index::set_a_foreground).has_value(),
                      "colour only from a description with setaf");
        fuzz::require(sequences->set_color.size() <= kMaxExpansion && sequences->restore.size() <= kMaxExpansion,
                      "colour sequences stay within the output cap");
    }
    return 0;
}
