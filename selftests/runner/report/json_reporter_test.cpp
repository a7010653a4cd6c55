/*
 * Checks the JSON lines that the reporter writes for a run or a listing, byte for byte. Two
 * table-driven suites first test the helpers for escaping strings and for printing durations. The
 * remaining tests call the reporter directly with hand-made cases and a RunState whose counters
 * they set themselves, since no runner is there to update them. CapturingOutput stores each write
 * separately, so the tests can compare the joined text and also the number of writes. Expected
 * strings include member order and spacing, so any change of layout shows up here.
 */
#include "runner/report/json_reporter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "report_fixtures.hpp"
#include "runner/report/duration_text.hpp"
#include "runner/report/json_escape.hpp"

namespace machine_reports_test {
namespace {

using namespace std::chrono_literals;
using runner::JsonReporter;
using runner::ResultKind;
using runner::RunState;

// Every event must reach the output as one write holding one whole line.
void expect_one_line_per_write(const CapturingOutput& out) {
    for (const auto& line : out.writes) {
        // back() on an empty string is undefined, so this check must come first. A fatal assertion
        // leaves this helper but not the test that called it.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n') << line;
        // The first newline being the last character proves that there is exactly one. Newlines
        // inside names or captured output must therefore arrive escaped.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
}

// The input is a string_view so that it can hold a zero byte, which a plain C string would end at.
struct EscapeCase {
    const char* label;
    std::string_view input;
    std::string_view expected;
};

class EscapeJson : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeJson, EscapesExactlyQuotesBackslashesAndControls) {
    EXPECT_EQ(runner::escape_json(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Characters, EscapeJson,
                         testing::Values(EscapeCase{"quote", "say \"hi\"", "say \\\"hi\\\""},
                                         EscapeCase{"backslash", "C:\\dir", "C:\\\\dir"},
                                         EscapeCase{"short_forms", "\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
                                         EscapeCase{"other_controls", std::string_view("\0\x01\x0b\x0e\x1b\x1f", 6),
                                                    "\\u0000\\u0001\\u000b\\u000e\\u001b\\u001f"},
                                         EscapeCase{"delete", "\x7f", "\\u007f"},
                                         EscapeCase{"printable", " ~/'<>&", " ~/'<>&"},
                                         EscapeCase{"non_ascii", "\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80",
                                                    "\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80"}),
                         label_of<EscapeCase>);

struct DurationCase {
    const char* label;
    std::chrono::nanoseconds duration;
    std::string_view text;
};

class SecondsShortest : public testing::TestWithParam<DurationCase> {};

TEST_P(SecondsShortest, IsShortestRoundTripWithoutExponent) {
    EXPECT_EQ(runner::seconds_shortest(GetParam().duration), GetParam().text);
}

// Trailing zeros are dropped, so 1500ms is "1.5" and 2s is "2" without a point. One nanosecond is
// written out as 0.000000001, where default floating-point formatting would switch to an exponent.
// The last row needs all nine decimals and shows that no digit is lost.
INSTANTIATE_TEST_SUITE_P(Durations, SecondsShortest,
                         testing::Values(DurationCase{"zero", 0ns, "0"}, DurationCase{"whole", 2s, "2"},
                                         DurationCase{"fraction", 12'300'000ns, "0.0123"},
                                         DurationCase{"half", 1500ms, "1.5"}, DurationCase{"hundred", 100s, "100"},
                                         DurationCase{"one_nanosecond", 1ns, "0.000000001"},
                                         DurationCase{"all_digits", 123'456'789'012ns, "123.456789012"}),
                         label_of<DurationCase>);

TEST(JsonReporter, PassingRunWritesStartedCaseAndSuiteEvents) {
    CapturingOutput out;
    JsonReporter reporter(out);
    const auto entry = integration_case("hook_idle_sets_idle_ready");
    RunState state;
    state.total = 1;

    reporter.run_start(1, std::nullopt);
    reporter.case_start(entry);
    // The output of a passing case stays hidden without show_output.
    reporter.case_result(completed(entry, ResultKind::passed, "noise\n"), state);
    // The totals are set after the case event and before run_finish, which takes both the summary
    // line and its return value from this state.
    state.passed = 1;
    state.filtered_out = 6;
    state.exec_time = 2s;
    EXPECT_TRUE(reporter.run_finish(state));

    EXPECT_EQ(out.text(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 1 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"hook_idle_sets_idle_ready\" }\n"
              "{ \"type\": \"test\", \"name\": \"hook_idle_sets_idle_ready\", \"event\": \"ok\" }\n"
              "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 1, \"failed\": 0, \"ignored\": 0, "
              "\"measured\": 0, \"filtered_out\": 6, \"exec_time\": 2 }\n");
    // Four calls, four writes: run_start, case_start, case_result and run_finish.
    EXPECT_EQ(out.writes.size(), 4u);
    expect_one_line_per_write(out);
}

// Starts directly with a result, without run_start or case_start, and the reporter still writes
// that event and the summary.
TEST(JsonReporter, FailingRunEscapesCapturedOutputAndReportsFailure) {
    CapturingOutput out;
    JsonReporter reporter(out);
    const auto entry = integration_case("odd \"name\"");
    RunState state;
    state.total = 1;

    // The captured text mixes the kinds of bytes that need care. Quotes, backslashes and controls
    // are escaped, while 0xff and 0xfe are not valid UTF-8 and each becomes one replacement
    // character (EF BF BD), so the line stays valid JSON. The 12,300,000ns appear as 0.0123
    // seconds.
    reporter.case_result(completed(entry, ResultKind::failed,
                                   "\nthread 'x' said \"no\" at C:\\tmp\tcol\x1b[31m red\x7f bad\xff\xfe end\n",
                                   12'300'000ns),
                         state);
    // One failure is enough to turn the suite event to "failed" and the return value to false. No
    // total time was set, so the summary leaves out "exec_time" instead of writing 0.
    state.failed = 1;
    EXPECT_FALSE(reporter.run_finish(state));

    EXPECT_EQ(out.text(),
              "{ \"type\": \"test\", \"name\": \"odd \\\"name\\\"\", \"event\": \"failed\", "
              "\"exec_time\": 0.0123, \"stdout\": \"\\nthread 'x' said \\\"no\\\" at C:\\\\tmp\\tcol"
              "\\u001b[31m red\\u007f bad\xEF\xBF\xBD\xEF\xBF\xBD end\\n\" }\n"
              "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
              "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0 }\n");
    EXPECT_EQ(out.writes.size(), 2u);
    expect_one_line_per_write(out);
}

// `completed` holds the whole result of one case, while `show_output` goes into the RunState,
// because it is a setting of the run and not of the case.
struct ResultCase {
    const char* label;
    runner::CompletedCase completed;
    bool show_output;
    std::string_view expected;
};

class JsonResultEvent : public testing::TestWithParam<ResultCase> {};

TEST_P(JsonResultEvent, HasTheOptionalMembersInOrder) {
    CapturingOutput out;
    JsonReporter reporter(out);
    RunState state;
    state.show_output = GetParam().show_output;
    reporter.case_result(GetParam().completed, state);
    // Fatal, because the next line reads the first write and there may be none.
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0], GetParam().expected);
}

// The message contains quotes, so the row using it also shows that ignore messages are escaped.
runner::CaseEntry ignored_with_message() {
    auto entry = integration_case("c");
    entry.ignore = true;
    entry.ignore_message = "needs \"net\"";
    return entry;
}

// Optional members come in a fixed order, with "exec_time" before "stdout" and "stdout" before
// "message". A measured duration of 0ns is written as 0, whereas a case without a duration has no
// "exec_time" at all. Failed cases show their output even when show_output is false; passed ones
// need it to be true. Empty output is left out in both cases, and running over the time limit adds
// a "reason".
INSTANTIATE_TEST_SUITE_P(
    Results, JsonResultEvent,
    testing::Values(
        ResultCase{"message_after_stdout",
                   completed(integration_case("c"), ResultKind::failed_with_message, "out", 0ns,
                             "test did not panic as expected\nnote: \"x\""),
                   false,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\", \"exec_time\": 0, "
                   "\"stdout\": \"out\", \"message\": \"test did not panic as expected\\nnote: "
                   "\\\"x\\\"\" }\n"},
        ResultCase{"time_limit_reason", completed(integration_case("c"), ResultKind::failed_time_limit, "", 2s), false,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\", \"exec_time\": 2, "
                   "\"reason\": \"time limit exceeded\" }\n"},
        ResultCase{"ignored_with_message", completed(ignored_with_message(), ResultKind::ignored), false,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ignored\", "
                   "\"message\": \"needs \\\"net\\\"\" }\n"},
        ResultCase{"ignored_without_message", completed(integration_case("c"), ResultKind::ignored), false,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ignored\" }\n"},
        ResultCase{"passed_output_shown", completed(integration_case("c"), ResultKind::passed, "hello\n"), true,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ok\", "
                   "\"stdout\": \"hello\\n\" }\n"},
        ResultCase{"passed_empty_output_not_shown", completed(integration_case("c"), ResultKind::passed, ""), true,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ok\" }\n"},
        ResultCase{"failed_empty_output_omitted", completed(integration_case("c"), ResultKind::failed, ""), false,
                   "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"failed\" }\n"}),
    label_of<ResultCase>);

TEST(JsonReporter, StartCarriesShuffleSeedAndTimeoutNamesTheCase) {
    CapturingOutput out;
    JsonReporter reporter(out);
    // The seed is the largest unsigned 64-bit value. Passing it through a double would round it to
    // 18446744073709551616, so this shows that it is printed as an integer.
    reporter.run_start(7, 18'446'744'073'709'551'615ull);
    // The tab in the name must come out as \t in the timeout event too.
    reporter.case_timeout(integration_case("slow\tone"));
    EXPECT_EQ(out.text(),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 7, "
              "\"shuffle_seed\": 18446744073709551615 }\n"
              "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"slow\\tone\" }\n");
    EXPECT_EQ(out.writes.size(), 2u);
}

TEST(JsonReporter, ListingWritesDiscoveryEventsWithSourceFields) {
    CapturingOutput out;
    JsonReporter reporter(out);
    auto plain = integration_case("hook_check_empty");
    // The backslashes of this path are doubled in the expected output, so source paths go through
    // the same escaping as names.
    plain.source_path = "tests\\hook_chain\\main.cpp";
    plain.start_line = 12;
    plain.start_col = 4;
    plain.end_line = 30;
    plain.end_col = 5;
    // This case keeps its default source position, which is written as an empty path and zeros.
    // Discovery events have a fixed set of members: "ignore_message" appears even when it is
    // empty, unlike "message" in the result events.
    auto marked = integration_case("later");
    marked.ignore = true;
    marked.ignore_message = "slow";

    reporter.discovery_start();
    reporter.case_discovered(plain, "test");
    reporter.case_discovered(marked, "test");
    // The counts are passed in and not derived from the two cases above, which is why 7 tests can
    // follow two discoveries. The total is 7 + 2 = 9; ignored cases are reported beside it and not
    // added.
    reporter.discovery_finish({.tests = 7, .benchmarks = 2, .ignored = 1});

    EXPECT_EQ(out.text(),
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"hook_check_empty\", "
              "\"ignore\": false, \"ignore_message\": \"\", "
              "\"source_path\": \"tests\\\\hook_chain\\\\main.cpp\", \"start_line\": 12, "
              "\"start_col\": 4, \"end_line\": 30, \"end_col\": 5 }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"later\", "
              "\"ignore\": true, \"ignore_message\": \"slow\", \"source_path\": \"\", "
              "\"start_line\": 0, \"start_col\": 0, \"end_line\": 0, \"end_col\": 0 }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 7, \"benchmarks\": 2, "
              "\"total\": 9, \"ignored\": 1 }\n");
    EXPECT_EQ(out.writes.size(), 4u);
    expect_one_line_per_write(out);
}

}  // namespace
}  // namespace machine_reports_test
