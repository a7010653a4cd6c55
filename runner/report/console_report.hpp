// The text the pretty and terse console reporters have in common: headers,
// case line heads, result words, the results sections and the summary line.
// Writers only write; flushing at the end of an operation is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/color/color.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner::console {

// "name: kind\n", one line of a listing.
std::string discovered_line(const CaseEntry& entry, std::string_view kind_word);

// "\n", when anything was listed, then "N tests, M benchmarks\n".
std::string discovery_totals(const DiscoveryState& state);

// "\nrunning N tests" with the shuffle seed when there is one.
std::string run_header(std::size_t count, std::optional<std::uint64_t> shuffle_seed);

// "test NAME ... ", or "test NAME - MODE ... " for a case with a mode.
std::string case_line_head(const CaseEntry& entry);

std::string timeout_line(const CaseEntry& entry);

// The result word of a case in its colour ("ok", "FAILED", "ignored, MSG", ...).
void write_result_word(Output& out, ColorWriter& color, const CompletedCase& completed);

// Title, the captured output of every entry that has some, the title again,
// then the names sorted by their bytes.
void write_results_section(Output& out, std::string_view title, const std::vector<FinishedCase>& cases);

// "\ntest result: ok. P passed; ...; finished in 1.23s\n\n".
void write_summary(Output& out, ColorWriter& color, const RunState& state);

}  // namespace runner::console
