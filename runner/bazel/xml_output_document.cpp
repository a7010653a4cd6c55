/*
 * Builds the JUnit text in memory from the results and the selected cases. Each result becomes one
 * testcase element while failures and skips are counted. The suite's opening tag carries those
 * totals, so it is put together last, around the finished elements. Selected cases whose name has
 * no result go through the same element builder as ignored results. Names, messages and output
 * pass through xml_safe_text before they are escaped for an attribute or wrapped in CDATA.
 */
#include "runner/bazel/xml_output_document.hpp"

#include <algorithm>
#include <cstdint>
#include <set>

#include "runner/report/junit_reporter.hpp"

namespace runner::bazel {
namespace {

std::string attribute(std::string_view text) { return escape_xml_attribute(xml_safe_text(text)); }

// Without a line break find gives npos and substr takes the whole text, so a one-line text is its
// own first line.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// Strips line ends at both ends but keeps inner ones and spaces. The result is a view into the
// caller's text and lives no longer than it.
std::string_view trim_line_ends(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
    return text;
}

// A failure element; `message` is the first line of `text` unless given.
std::string failure(std::string_view type, std::string_view message, std::string_view text) {
    // `type` goes in unescaped, so it has to be a plain word such as "assert" or "timeout".
    return "<failure type=\"" + std::string(type) + "\" message=\"" + attribute(message) + "\">" +
           to_cdata(xml_safe_text(text)) + "</failure>";
}

// A message carried by the result itself wins; otherwise the failure record is searched for in the
// captured output.
std::string assertion_failure(const CompletedCase& completed) {
    if (completed.result.kind == ResultKind::failed_with_message) {
        const std::string_view text = trim_line_ends(completed.result.message);
        return failure("assert", first_line(text), text);
    }
    const std::string_view text = failure_text(completed.output);
    if (text.empty()) return failure("assert", "the case failed (its output was not captured)", "");
    // The head line says where; the message after it says what failed.
    const std::size_t head_end = text.find('\n');
    // For "thread 'a' panicked at x.cpp:3:1:" followed by "assertion failed: ok", the message is
    // "assertion failed: ok". If there is no second line, or it is empty, the head line is used
    // instead.
    const std::string_view message = head_end == std::string_view::npos ? std::string_view{}
                                                                        : first_line(text.substr(head_end + 1));
    return failure("assert", message.empty() ? first_line(text) : message, text);
}

std::string testcase(const CompletedCase& completed, bool show_output) {
    const TestcaseNames names = testcase_names(completed.entry);
    std::string element = "<testcase classname=\"" + attribute(names.classname) + "\" name=\"" + attribute(names.name) +
                          "\" time=\"" + seconds_in_microseconds(completed.duration) + "\">";
    // The result kind can override the caller's choice: both failures and time limits show the
    // output, ignored cases leave it out.
    bool output = show_output;
    switch (completed.result.kind) {
        case ResultKind::passed: break;
        case ResultKind::failed:
        case ResultKind::failed_with_message:
            element += assertion_failure(completed);
            output = true;
            break;
        case ResultKind::failed_time_limit:
            element += failure("timeout", "time limit exceeded",
                               "ran for " + seconds_in_microseconds(completed.duration) +
                                   "s, beyond the critical time --ensure-time allows");
            output = true;
            break;
        case ResultKind::ignored: {
            std::string_view message = completed.result.message;
            if (message.empty() && completed.entry.ignore_message) message = *completed.entry.ignore_message;
            element += message.empty() ? "<skipped/>" : "<skipped message=\"" + attribute(message) + "\"/>";
            output = false;
            break;
        }
    }
    if (output && !completed.output.empty()) {
        element += "<system-out>" + to_cdata(xml_safe_text(completed.output)) + "</system-out>";
    }
    return element + "</testcase>\n";
}

}  // namespace

std::string seconds_in_microseconds(std::chrono::nanoseconds duration) {
    // Adding 500 before the division rounds to the nearest microsecond: 2782866500 ns gives
    // 2782867. A negative duration counts as zero.
    const std::int64_t micros = (std::max<std::int64_t>(duration.count(), 0) + 500) / 1000;
    std::string text = std::to_string(micros / 1'000'000);
    // The added million keeps leading zeros. For 1050000 micros the remainder 50000 becomes
    // "1050000", then "050000" without its first digit, then "05", and the text is "1.05".
    std::string fraction = std::to_string(1'000'000 + micros % 1'000'000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

std::string_view failure_text(std::string_view output) {
    constexpr std::string_view kHead = "thread '";
    constexpr std::string_view kPanicked = " panicked at ";
    // Searches from the end, so the last record wins. A match at 0 ends the loop, because at - 1
    // would wrap around to the largest position.
    for (std::size_t at = output.rfind(kHead); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : output.rfind(kHead, at - 1)) {
        // A head in the middle of a line is passed over, as is a line that has the head but no "
        // panicked at ".
        const bool line_start = at == 0 || output[at - 1] == '\n';
        if (line_start && first_line(output.substr(at)).find(kPanicked) != std::string_view::npos) {
            return trim_line_ends(output.substr(at));
        }
    }
    return {};
}

std::string xml_output_document(std::string_view suite_name, const std::vector<CaseEntry>& selected,
                                const std::vector<CompletedCase>& results, std::string_view unrun_message,
                                bool show_output) {
    std::size_t failures = 0;
    std::size_t skipped = 0;
    std::string cases;
    // Cases are matched by name alone, so one result covers every selected entry of that name. The
    // views point into `results`, which outlives the set.
    std::set<std::string_view> reported;
    for (const CompletedCase& completed : results) {
        reported.insert(completed.entry.name);
        if (completed.result.kind == ResultKind::ignored) {
            ++skipped;
        } else if (completed.result.kind != ResultKind::passed) {
            ++failures;
        }
        cases += testcase(completed, show_output);
    }
    // Three results and two selected cases without one give tests="5", with two added to skipped.
    std::size_t total = results.size();
    for (const CaseEntry& entry : selected) {
        if (reported.contains(entry.name)) continue;
        ++total;
        ++skipped;
        cases += testcase({entry, {ResultKind::ignored, std::string(unrun_message)}, std::nullopt, {}}, false);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"" + attribute(suite_name) +
           "\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" + std::to_string(failures) + "\" tests=\"" +
           std::to_string(total) + "\" skipped=\"" + std::to_string(skipped) + "\">\n" + cases +
           "</testsuite>\n</testsuites>\n";
}

}  // namespace runner::bazel
