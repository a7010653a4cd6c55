/*
 * Writes a listing or a run as readable text, one full line per case, leaving most of the wording
 * to the console helpers. The caller sets the order: run_start, then case_start and case_result
 * for each case, then run_finish. Each event ends with a flush. Counts and captured output come
 * from the state passed in; nothing is tallied here.
 */
#include "runner/report/pretty_reporter.hpp"

#include <utility>

#include "runner/report/console_report.hpp"
#include "runner/report/duration_text.hpp"

namespace runner {

PrettyReporter::PrettyReporter(Output& out, std::unique_ptr<ColorWriter> color, bool multi_threaded,
                               std::optional<TimeSettings> time_settings)
    : out_(out), color_(std::move(color)), multi_threaded_(multi_threaded), time_settings_(std::move(time_settings)) {}

void PrettyReporter::discovery_start() { out_.flush(); }

void PrettyReporter::case_discovered(const CaseEntry& entry, std::string_view kind_word) {
    out_.write(console::discovered_line(entry, kind_word));
    out_.flush();
}

void PrettyReporter::discovery_finish(const DiscoveryState& state) {
    out_.write(console::discovery_totals(state));
    out_.flush();
}

void PrettyReporter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    out_.write(console::run_header(count, shuffle_seed));
    out_.flush();
}

void PrettyReporter::case_start(const CaseEntry& entry) {
    // case_result tests the same flag the other way round, so each line gets its head exactly
    // once.
    if (!multi_threaded_) out_.write(console::case_line_head(entry));
    out_.flush();
}

void PrettyReporter::case_timeout(const CaseEntry& entry) {
    out_.write(console::timeout_line(entry));
    out_.flush();
}

void PrettyReporter::case_result(const CompletedCase& completed, const RunState&) {
    if (multi_threaded_) out_.write(console::case_line_head(completed.entry));
    console::write_result_word(out_, *color_, completed);
    write_time(completed);
    out_.write("\n");
    out_.flush();
}

bool PrettyReporter::run_finish(const RunState& state) {
    if (state.show_output) console::write_results_section(out_, "successes", state.passes);
    // The failed count covers both lists, so one of them may be empty while the count is not zero;
    // an empty list gets no section.
    if (state.failed != 0) {
        if (!state.failures.empty()) {
            console::write_results_section(out_, "failures", state.failures);
        }
        if (!state.time_limit_failures.empty()) {
            console::write_results_section(out_, "failures (time limit exceeded)", state.time_limit_failures);
        }
    }
    console::write_summary(out_, *color_, state);
    out_.flush();
    return state.failed == 0;
}

void PrettyReporter::write_time(const CompletedCase& completed) {
    if (!time_settings_ || !completed.exec_time) return;
    const auto time = *completed.exec_time;
    const std::string text = " <" + seconds_fixed(time, 3) + "s>";
    const TimeLimit limit = time_settings_->limit_for(completed.entry.kind);
    // Critical is tested first, or a time past both limits would come out yellow. Both limits are
    // inclusive: with warn at 50 ms and critical at 100 ms, 49 ms stays plain, 50 ms is yellow and
    // 100 ms is red.
    if (time >= limit.critical) {
        color_->write_colored(out_, text, Color::red);
    } else if (time >= limit.warn) {
        color_->write_colored(out_, text, Color::yellow);
    } else {
        out_.write(text);
    }
}

}  // namespace runner
