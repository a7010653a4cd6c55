// Durations as the reports write them.
#pragma once

#include <chrono>
#include <string>

namespace runner {

// Seconds with exactly `decimals` decimals, e.g. "0.123" for 3.
std::string seconds_fixed(std::chrono::nanoseconds duration, int decimals);

// Seconds in the shortest decimal form that reads back as the same double,
// never with an exponent and without a fraction when whole: "0", "2", "0.0123".
std::string seconds_shortest(std::chrono::nanoseconds duration);

}  // namespace runner
