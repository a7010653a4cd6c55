/*
 * Parses the time limit by hand into whole nanoseconds and keeps one result per process. "007.25"
 * becomes 7 s plus 250,000,000 ns, while the original text is kept for messages.
 */
#include "tests/tool_time_limit.hpp"

#include <cstdint>

#include "platform/environment.hpp"

namespace hook_chain {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Nine digits of whole seconds already mean more than thirty years.
constexpr std::size_t max_whole_digits = 9;

}  // namespace

ToolTimeLimitChoice parse_tool_time_limit(const std::optional<std::string>& value) {
    if (!value) return {};
    const std::string& text = *value;
    const ToolTimeLimitChoice refused{
        .limit = std::nullopt,
        .error = std::string(tool_timeout_variable) + " is `" + text + "`, should be a positive number of seconds.",
    };
    std::size_t at = 0;
    std::int64_t whole = 0;
    std::size_t whole_digits = 0;  // leading zeros are no digits of the number
    while (at < text.size() && is_digit(text[at])) {
        if (whole != 0 || text[at] != '0') ++whole_digits;
        // Refusing a tenth digit before it is added keeps the total below 10^18 ns, which fits in
        // 64 bits.
        if (whole_digits > max_whole_digits) return refused;
        whole = whole * 10 + (text[at] - '0');
        ++at;
    }
    // At least one digit must stand before the point, so ".5" is refused, and so is "5." further
    // down.
    if (at == 0) return refused;
    std::int64_t fraction_ns = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t fraction_start = at;
        // The first fraction digit is worth a tenth of a second; after nine digits the scale is 0.
        std::int64_t scale = 100'000'000;
        while (at < text.size() && is_digit(text[at])) {
            fraction_ns += (text[at] - '0') * scale;  // digits past nanoseconds count for nothing
            scale /= 10;
            ++at;
        }
        if (at == fraction_start) return refused;
    }
    // Anything left over, such as the "s" in "5s", refuses the whole value.
    if (at != text.size()) return refused;
    const std::chrono::nanoseconds duration = std::chrono::seconds(whole) + std::chrono::nanoseconds(fraction_ns);
    // Catches "0" and also "0.0000000001", whose only nonzero digit lies below a nanosecond.
    if (duration <= std::chrono::nanoseconds::zero()) return refused;
    return ToolTimeLimitChoice{.limit = ToolTimeLimit{duration, text}, .error = std::nullopt};
}

const ToolTimeLimitChoice& tool_time_limit() {
    static const ToolTimeLimitChoice choice = parse_tool_time_limit(platform::get_env(tool_timeout_variable));
    return choice;
}

}  // namespace hook_chain
