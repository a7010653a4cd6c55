/*
 * Words the console output in two ways: some functions return finished strings, while those that
 * need colour write to the output piece by piece, because a coloured word has to go through the
 * ColorWriter between plain pieces. A case line is made in two steps, first the head ending in "
 * ... " and later the result word, and neither step adds a line break. Nothing is kept between
 * calls: counts, seed and times come in as arguments.
 */
#include "runner/report/console_report.hpp"

#include <algorithm>

#include "runner/report/duration_text.hpp"
#include "runner/utf8.hpp"

namespace runner::console {
namespace {

// Only exactly one takes the singular, so 0 gives "0 tests" and 1 gives "1 test".
std::string counted(std::size_t count, std::string_view singular, std::string_view plural) {
    if (count == 1) return "1 " + std::string(singular);
    return std::to_string(count) + " " + std::string(plural);
}

std::optional<std::string_view> case_mode(const CaseEntry& entry) {
    // An ignored case never runs, so how it would have run says nothing.
    if (entry.ignore) return std::nullopt;
    // The first match wins: a case marked both should-panic and no-run shows "should panic", not
    // "compile".
    if (entry.should_panic.mode != ShouldPanic::Mode::no) return "should panic";
    if (entry.compile_fail) return "compile fail";
    if (entry.no_run) return "compile";
    return std::nullopt;
}

}  // namespace

std::string discovered_line(const CaseEntry& entry, std::string_view kind_word) {
    return std::string(entry.name) + ": " + std::string(kind_word) + "\n";
}

std::string discovery_totals(const DiscoveryState& state) {
    std::string text;
    // The blank line sets the totals apart from the listed names; an empty listing starts directly
    // with "0 tests, 0 benchmarks".
    if (state.tests != 0 || state.benchmarks != 0) text += "\n";
    text += counted(state.tests, "test", "tests") + ", " + counted(state.benchmarks, "benchmark", "benchmarks") + "\n";
    return text;
}

std::string run_header(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    std::string text = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (shuffle_seed) text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    return text + "\n";
}

std::string case_line_head(const CaseEntry& entry) {
    std::string text = "test " + std::string(entry.name);
    if (const auto mode = case_mode(entry)) text += " - " + std::string(*mode);
    return text + " ... ";
}

std::string timeout_line(const CaseEntry& entry) {
    return "test " + std::string(entry.name) + " has been running for over 60 seconds\n";
}

// No line break follows the word, so the caller has to end the line.
void write_result_word(Output& out, ColorWriter& color, const CompletedCase& completed) {
    switch (completed.result.kind) {
        case ResultKind::passed: color.write_colored(out, "ok", Color::green); return;
        case ResultKind::failed:
        case ResultKind::failed_with_message: color.write_colored(out, "FAILED", Color::red); return;
        case ResultKind::ignored:
            if (const auto& message = completed.entry.ignore_message) {
                color.write_colored(out, "ignored, " + std::string(*message), Color::yellow);
            } else {
                color.write_colored(out, "ignored", Color::yellow);
            }
            return;
        case ResultKind::failed_time_limit:
            color.write_colored(out, "FAILED (time limit exceeded)", Color::red);
            return;
    }
}

// One pass over the cases collects both parts: output blocks stay in the order of `cases`, while
// the names are sorted afterwards.
void write_results_section(Output& out, std::string_view title, const std::vector<FinishedCase>& cases) {
    const std::string title_line = "\n" + std::string(title) + ":\n";
    out.write(title_line);

    std::string outputs;
    std::vector<std::string_view> names;
    names.reserve(cases.size());
    for (const auto& finished : cases) {
        // The name is taken before the output check, so a silent case is still listed even though
        // it gets no output block.
        names.push_back(finished.entry.name);
        if (finished.output.empty()) continue;
        outputs += "---- " + std::string(finished.entry.name) + " stdout ----\n";
        outputs += utf8_lossy(finished.output);
        outputs += "\n";
    }
    // When no case printed anything, this part is dropped and the title simply appears twice in a
    // row.
    if (!outputs.empty()) out.write("\n" + outputs);

    out.write(title_line);
    // string_view compares as unsigned bytes, which is the order wanted here.
    std::sort(names.begin(), names.end());
    for (const auto name : names) out.write("    " + std::string(name) + "\n");
}

// Only the failure count decides the word: a run in which every case was ignored or filtered out
// still reads "ok".
void write_summary(Output& out, ColorWriter& color, const RunState& state) {
    out.write("\ntest result: ");
    if (state.failed == 0) {
        color.write_colored(out, "ok", Color::green);
    } else {
        color.write_colored(out, "FAILED", Color::red);
    }
    std::string counts = ". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                         " failed; " + std::to_string(state.ignored) + " ignored; " + std::to_string(state.measured) +
                         " measured; " + std::to_string(state.filtered_out) + " filtered out";
    // Without a measured time the clause is left out entirely; 1234 ms gives "; finished in
    // 1.23s".
    if (state.exec_time) counts += "; finished in " + seconds_fixed(*state.exec_time, 2) + "s";
    out.write(counts + "\n\n");
}

}  // namespace runner::console
