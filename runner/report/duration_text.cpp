/*
 * Turns nanosecond counts into decimal seconds through a double, formatted with std::to_chars so
 * that the locale has no influence.
 */
#include "runner/report/duration_text.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace runner {
namespace {

double to_seconds(std::chrono::nanoseconds duration) {
    const auto count = duration.count();
    // Whole seconds and remainder are converted apart, so both are exact before the division:
    // 1'500'000'000 becomes 1 + 0.5.
    return static_cast<double>(count / 1'000'000'000) + static_cast<double>(count % 1'000'000'000) / 1e9;
}

}  // namespace

std::string seconds_fixed(std::chrono::nanoseconds duration, int decimals) {
    // Whole seconds take at most ten digits here; a `decimals` too large for the buffer gives "0".
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), to_seconds(duration),
                                            std::chars_format::fixed, decimals);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string("0");
}

std::string seconds_shortest(std::chrono::nanoseconds duration) {
    std::array<char, 400> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), to_seconds(duration), std::chars_format::fixed);
    return error == std::errc{} ? std::string(buffer.data(), end) : std::string("0");
}

}  // namespace runner
