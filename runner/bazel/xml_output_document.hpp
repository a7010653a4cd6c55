// The JUnit document of the XML output file that test engines read and show
// on dashboards. Unlike the console's JUnit format it lists every selected
// case (ignored ones and those a stop left unrun as skipped), gives each
// failure a message and its whole text, and writes times in microseconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runner/report/reporter.hpp"

namespace runner::bazel {

// Seconds with at most six decimals, trailing zeros dropped: "2.782867",
// "0.5", "3". Integer arithmetic, so no float noise.
std::string seconds_in_microseconds(std::chrono::nanoseconds duration);

// The text of the last failure record in a case's captured output (from its
// "thread '...' panicked at" line to the end), or empty when there is none.
std::string_view failure_text(std::string_view output);

// The document for `results` (in that order), then each case of `selected`
// that has no result there, as skipped with `unrun_message`. An ignored
// result is skipped with its result message, else its ignore message.
std::string xml_output_document(std::string_view suite_name, const std::vector<CaseEntry>& selected,
                                const std::vector<CompletedCase>& results, std::string_view unrun_message,
                                bool show_output);

}  // namespace runner::bazel
