/*
 * Writes a run as rows of single-character marks, broken by a full line for each failure.
 * case_result sends every result to write_mark or write_failure_line, and both share the counters
 * that place the progress marks. run_start has to come first, since it sets the total those marks
 * are written against.
 */
#include "runner/report/terse_reporter.hpp"

#include <string>
#include <utility>

#include "runner/report/console_report.hpp"

namespace runner {

TerseReporter::TerseReporter(Output& out, std::unique_ptr<ColorWriter> color) : out_(out), color_(std::move(color)) {}

void TerseReporter::discovery_start() { out_.flush(); }

void TerseReporter::case_discovered(const CaseEntry& entry, std::string_view kind_word) {
    out_.write(console::discovered_line(entry, kind_word));
    out_.flush();
}

void TerseReporter::discovery_finish(const DiscoveryState&) { out_.flush(); }

void TerseReporter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    run_total_ = count;
    out_.write(console::run_header(count, shuffle_seed));
    out_.flush();
}

void TerseReporter::case_start(const CaseEntry&) { out_.flush(); }

void TerseReporter::case_timeout(const CaseEntry& entry) {
    out_.write(console::timeout_line(entry));
    out_.flush();
}

void TerseReporter::case_result(const CompletedCase& completed, const RunState&) {
    switch (completed.result.kind) {
        case ResultKind::passed: write_mark(".", Color::green); break;
        case ResultKind::ignored: write_mark("i", Color::yellow); break;
        case ResultKind::failed:
        case ResultKind::failed_with_message:
        case ResultKind::failed_time_limit: write_failure_line(completed.entry); break;
    }
    out_.flush();
}

bool TerseReporter::run_finish(const RunState& state) {
    if (state.show_output) console::write_results_section(out_, "successes", state.passes);
    // Time-limit failures only count here; their names are on their failure lines.
    if (state.failed != 0) console::write_results_section(out_, "failures", state.failures);
    console::write_summary(out_, *color_, state);
    // Only a run of a single case that was ignored gets its reason printed, and only when it has
    // one.
    if (run_total_ == 1 && state.ignored_cases.size() == 1) {
        const CaseEntry& ignored = state.ignored_cases.front().entry;
        if (ignored.ignore_message) {
            out_.write("test: " + std::string(ignored.name) +
                       ", ignore_message: " + std::string(*ignored.ignore_message) + "\n\n");
        }
    }
    out_.flush();
    return state.failed == 0;
}

void TerseReporter::write_mark(std::string_view mark, Color color) {
    color_->write_colored(out_, mark, color);
    ++results_written_;
    ++column_;
    // The column restarts at 0 with each progress line, so it reaches at most 87 here: the 87th
    // mark gives 87 % 88 == 87 and ends the row.
    if (column_ % (line_width + 1) == line_width) write_progress_line();
}

void TerseReporter::write_failure_line(const CaseEntry& entry) {
    // Closes an open row before the failure is counted. After 3 marks in a run of 10, the row ends
    // with 3/10, the failure line follows, and the next progress line counts from 4. With no open
    // row there is nothing to close.
    if (column_ != 0) write_progress_line();
    ++results_written_;
    out_.write(std::string(entry.name) + " --- ");
    color_->write_colored(out_, "FAILED", Color::red);
    out_.write("\n");
}

void TerseReporter::write_progress_line() {
    out_.write(" " + std::to_string(results_written_) + "/" + std::to_string(run_total_) + "\n");
    column_ = 0;
}

}  // namespace runner
