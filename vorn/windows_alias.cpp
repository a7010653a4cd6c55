#include "vorn/windows_alias.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vorn {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// CON, PRN, AUX, NUL; COM and LPT with a digit 1 to 9 or a superscript
// one, two or three (UTF-8), which Windows reserves as well.
bool is_device_name(std::string_view stem) {
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (equals_ignoring_ascii_case(stem, device)) return true;
    }
    if (stem.size() < 4) return false;
    const std::string_view prefix = stem.substr(0, 3);
    if (!equals_ignoring_ascii_case(prefix, "COM") && !equals_ignoring_ascii_case(prefix, "LPT")) {
        return false;
    }
    const std::string_view number = stem.substr(3);
    static constexpr std::array<std::string_view, 3> superscripts{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') ||
           std::ranges::find(superscripts, number) != superscripts.end();
}

}  // namespace

bool windows_would_alias(std::string_view name) {
    if (name.empty()) return false;
    if (name.back() == '.' || name.back() == ' ') return true;
    // The device is named by the part before the first dot, trailing
    // spaces dropped: "nul.txt" and "NUL .tar.gz" are both NUL.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return is_device_name(stem);
}

}  // namespace vorn
