/*
 * Turns each reporter call into at most one JSON object on a line of its own. The helpers format
 * single members, EventLine joins them in the order they are added, and the finished line goes to
 * the output in one write. No state is kept between calls, so totals and the final verdict come
 * from the state objects passed in.
 */
#include "runner/report/json_reporter.hpp"

#include <string>

#include "runner/report/duration_text.hpp"
#include "runner/report/json_escape.hpp"
#include "runner/utf8.hpp"

namespace runner {
namespace {

// `"key": "escaped value"`. Names, messages and output are arbitrary bytes;
// lossy decoding keeps every line valid JSON.
std::string string_member(std::string_view key, std::string_view value) {
    // The key goes in unescaped, so it must not contain quotes, backslashes or control characters;
    // the keys used here are plain literals.
    std::string member = "\"";
    member += key;
    member += "\": \"";
    member += escape_json(utf8_lossy(value));
    member += '"';
    return member;
}

// `"key": raw value` for numbers and booleans.
std::string raw_member(std::string_view key, std::string_view value) {
    // The value is not quoted or checked, so it must already be a valid JSON token, such as "true"
    // or the exponent-free text from seconds_shortest.
    std::string member = "\"";
    member += key;
    member += "\": ";
    member += value;
    return member;
}

std::string count_member(std::string_view key, std::uint64_t value) { return raw_member(key, std::to_string(value)); }

// All three failure kinds share one word; case_result adds a "message" or "reason" member that
// tells them apart.
std::string_view result_word(ResultKind kind) {
    switch (kind) {
        case ResultKind::passed: return "ok";
        case ResultKind::ignored: return "ignored";
        case ResultKind::failed:
        case ResultKind::failed_with_message:
        case ResultKind::failed_time_limit: return "failed";
    }
    // Reached only by a value outside the enumerators, which then counts as a failure.
    return "failed";
}

// Builds `{ m1, m2, ... }` + line break from the members in order.
class EventLine {
  public:
    EventLine& add(std::string member) {
        // The first member brings the opening brace, later ones a comma. A line therefore needs at
        // least one add() before finish(), or the brace would be missing. Two members give `{
        // "type": "suite", "event": "ok" }`.
        line_ += first_ ? "{ " : ", ";
        line_ += member;
        first_ = false;
        return *this;
    }
    std::string finish() const { return line_ + " }\n"; }

  private:
    std::string line_;
    bool first_ = true;
};

}  // namespace

void JsonReporter::discovery_start() {
    out_.write(EventLine().add(string_member("type", "suite")).add(string_member("event", "discovery")).finish());
}

// "type" carries the kind word of the case here, whereas run events use the fixed word "test".
// "ignore_message" is present for every case and is empty when there is none.
void JsonReporter::case_discovered(const CaseEntry& entry, std::string_view kind_word) {
    out_.write(EventLine()
                   .add(string_member("type", kind_word))
                   .add(string_member("event", "discovered"))
                   .add(string_member("name", entry.name))
                   .add(raw_member("ignore", entry.ignore ? "true" : "false"))
                   .add(string_member("ignore_message", entry.ignore_message.value_or("")))
                   .add(string_member("source_path", entry.source_path))
                   .add(count_member("start_line", entry.start_line))
                   .add(count_member("start_col", entry.start_col))
                   .add(count_member("end_line", entry.end_line))
                   .add(count_member("end_col", entry.end_col))
                   .finish());
}

// "total" is tests plus benchmarks; "ignored" is a separate figure and is not added to it.
void JsonReporter::discovery_finish(const DiscoveryState& state) {
    out_.write(EventLine()
                   .add(string_member("type", "suite"))
                   .add(string_member("event", "completed"))
                   .add(count_member("tests", state.tests))
                   .add(count_member("benchmarks", state.benchmarks))
                   .add(count_member("total", state.tests + state.benchmarks))
                   .add(count_member("ignored", state.ignored))
                   .finish());
}

void JsonReporter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    EventLine line;
    line.add(string_member("type", "suite"))
        .add(string_member("event", "started"))
        .add(count_member("test_count", count));
    // Without a seed the member is left out rather than written as null or 0, so readers must
    // treat it as optional.
    if (shuffle_seed) line.add(count_member("shuffle_seed", *shuffle_seed));
    out_.write(line.finish());
}

void JsonReporter::case_start(const CaseEntry& entry) {
    out_.write(EventLine()
                   .add(string_member("type", "test"))
                   .add(string_member("event", "started"))
                   .add(string_member("name", entry.name))
                   .finish());
}

void JsonReporter::case_timeout(const CaseEntry& entry) {
    out_.write(EventLine()
                   .add(string_member("type", "test"))
                   .add(string_member("event", "timeout"))
                   .add(string_member("name", entry.name))
                   .finish());
}

// Members are added in a fixed order, with the optional ones last: time, then captured output,
// then the detail that belongs to the result kind.
void JsonReporter::case_result(const CompletedCase& completed, const RunState& state) {
    const CaseResult& result = completed.result;
    EventLine line;
    line.add(string_member("type", "test"))
        .add(string_member("name", completed.entry.name))
        .add(string_member("event", result_word(result.kind)));
    if (completed.exec_time) {
        // A bare number in seconds, not a string: 12.3 ms is written as 0.0123.
        line.add(raw_member("exec_time", seconds_shortest(*completed.exec_time)));
    }
    // A passing case's output is noise unless the user asked for it.
    const bool show_stdout = !completed.output.empty() && (state.show_output || result.kind != ResultKind::passed);
    // Output of a failed or ignored case is included even when show_output is off; empty output
    // adds no member.
    if (show_stdout) line.add(string_member("stdout", completed.output));
    // "message" holds either the failure text or the reason for ignoring, so a reader has to look
    // at "event" to know which. A plain failure adds nothing.
    switch (result.kind) {
        case ResultKind::failed_with_message: line.add(string_member("message", result.message)); break;
        case ResultKind::failed_time_limit: line.add(string_member("reason", "time limit exceeded")); break;
        case ResultKind::ignored:
            if (completed.entry.ignore_message) {
                line.add(string_member("message", *completed.entry.ignore_message));
            }
            break;
        case ResultKind::passed:
        case ResultKind::failed: break;
    }
    out_.write(line.finish());
}

// One flag sets both the event word and the return value, so the caller's verdict matches the one
// in the stream. A run with no cases counts as a success.
bool JsonReporter::run_finish(const RunState& state) {
    const bool success = state.failed == 0;
    EventLine line;
    line.add(string_member("type", "suite"))
        .add(string_member("event", success ? "ok" : "failed"))
        .add(count_member("passed", state.passed))
        .add(count_member("failed", state.failed))
        .add(count_member("ignored", state.ignored))
        .add(count_member("measured", state.measured))
        .add(count_member("filtered_out", state.filtered_out));
    // Present only when the run was timed, in the same unit and form as the time of a single case.
    if (state.exec_time) line.add(raw_member("exec_time", seconds_shortest(*state.exec_time)));
    out_.write(line.finish());
    return success;
}

}  // namespace runner
