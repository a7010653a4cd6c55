// The document of the XML output file, as a dashboard reads it: every
// selected case listed, failures with a message and their text, times
// without float noise.
#include <gtest/gtest.h>

#include "runner/bazel/xml_output_document.hpp"

namespace {

using namespace std::chrono_literals;
using runner::bazel::failure_text;
using runner::bazel::seconds_in_microseconds;
using runner::bazel::xml_output_document;

// Durations round to the nearest microsecond with a half going up, and trailing zeros are dropped.
// So 2'782'866'627ns is 2'782'866.627 microseconds, rounds to 2'782'867 and prints as 2.782867.
// 999'999'500ns rounds up to a full million microseconds and prints as 1, with no decimal point. A
// slightly negative duration prints as 0, without a minus sign.
TEST(XmlOutputDocument, TimesInMicrosecondsWithoutNoise) {
    struct Row {
        std::chrono::nanoseconds duration;
        const char* text;
    };
    const Row rows[] = {
        {0ns, "0"},
        {499ns, "0"},
        {500ns, "0.000001"},
        {1'500ms, "1.5"},
        {3s, "3"},
        {-5ns, "0"},
        {2'782'866'627ns, "2.782867"},
        {10'000'001'000ns, "10.000001"},
        {999'999'500ns, "1"},
    };
    for (const Row& row : rows) EXPECT_EQ(seconds_in_microseconds(row.duration), row.text) << row.duration.count();
}

// The result starts at the last record header that begins a line and runs to the end of the
// output, without the final newline. Text without such a header gives an empty string, which lets
// a caller tell that there is no record.
TEST(XmlOutputDocument, FailureTextIsTheLastRecordOfTheOutput) {
    // A record has a header line with thread and location, then the message on the lines after it.
    const std::string record = "thread 'c' (7) panicked at a.cpp:3:5:\nassertion failed: ready";
    struct Row {
        const char* what;
        std::string output;
        std::string text;
    };
    const Row rows[] = {
        {"no record", "just printing\n", ""},
        {"record alone", "\n" + record + "\n", record},
        {"after output", "line\n\n" + record + "\n", record},
        {"mention in a line is no record", "say thread 'c' (7) panicked at x\n", ""},
        {"a printed look-alike before the record", "thread 'x' (1) panicked at fake:1:1:\nno\n\n" + record + "\n",
         record},
    };
    for (const Row& row : rows) EXPECT_EQ(failure_text(row.output), row.text) << row.what;
}

// The kind chosen here is what the expected documents show as classname="integration".
runner::CaseEntry entry(std::string_view name) {
    runner::CaseEntry e;
    e.name = name;
    e.kind = runner::CaseKind::integration;
    return e;
}

// Every selected case appears once: results in their order, then the cases
// without one as skipped with the given message; the counts match.
TEST(XmlOutputDocument, ListsEverySelectedCase) {
    runner::CaseEntry ignored_with_message = entry("ignored_b");
    ignored_with_message.ignore_message = "not today";
    const std::vector<runner::CaseEntry> selected = {entry("passes"),      entry("fails"),   entry("ignored_a"),
                                                     ignored_with_message, entry("unrun_1"), entry("unrun_2")};
    // The result itself carries no message, so both the message and the text of the failure must
    // be taken from the output. The line printed before the record checks that the failure element
    // holds the record alone, while system-out holds everything.
    runner::CompletedCase fails{selected[1],
                                {runner::ResultKind::failed, {}},
                                std::nullopt,
                                "printed first\n\nthread 'fails' (9) panicked at t.cpp:4:1:\nassertion `left == "
                                "right` failed: sums\n  left: 2\n right: 3\n"};
    // Cases whose duration is not set here are expected with time="0".
    fails.duration = 2'782'866'627ns;
    // Four results for six selected cases: the last two have none and become skipped entries. That
    // gives tests="6", failures="1" and skipped="4", which is two ignored plus two unrun.
    const std::vector<runner::CompletedCase> results = {
        {selected[0], {runner::ResultKind::passed, {}}, std::nullopt, "quiet"},
        fails,
        {selected[2], {runner::ResultKind::ignored, {}}, std::nullopt, {}},
        {selected[3], {runner::ResultKind::ignored, {}}, std::nullopt, {}},
    };
    // Text is written line by line, one CDATA section for a line and &#xA; for the newline between
    // lines. The empty line after "printed first" therefore shows as two references in a row, and
    // the newline at the very end leaves an empty CDATA section. The output "quiet" of the passed
    // case does not appear.
    EXPECT_EQ(xml_output_document("//x:y", selected, results, "not started: stopped", false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
              "<testsuite name=\"//x:y\" package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" tests=\"6\" "
              "skipped=\"4\">\n"
              "<testcase classname=\"integration\" name=\"passes\" time=\"0\"></testcase>\n"
              "<testcase classname=\"integration\" name=\"fails\" time=\"2.782867\">"
              "<failure type=\"assert\" message=\"assertion `left == right` failed: sums\">"
              "<![CDATA[thread 'fails' (9) panicked at t.cpp:4:1:]]>&#xA;"
              "<![CDATA[assertion `left == right` failed: sums]]>&#xA;<![CDATA[  left: 2]]>&#xA;"
              "<![CDATA[ right: 3]]></failure>"
              "<system-out><![CDATA[printed first]]>&#xA;&#xA;<![CDATA[thread 'fails' (9) panicked at t.cpp:4:1:]]>"
              "&#xA;<![CDATA[assertion `left == right` failed: sums]]>&#xA;<![CDATA[  left: 2]]>&#xA;"
              "<![CDATA[ right: 3]]>&#xA;<![CDATA[]]></system-out></testcase>\n"
              "<testcase classname=\"integration\" name=\"ignored_a\" time=\"0\"><skipped/></testcase>\n"
              "<testcase classname=\"integration\" name=\"ignored_b\" time=\"0\">"
              "<skipped message=\"not today\"/></testcase>\n"
              "<testcase classname=\"integration\" name=\"unrun_1\" time=\"0\">"
              "<skipped message=\"not started: stopped\"/></testcase>\n"
              "<testcase classname=\"integration\" name=\"unrun_2\" time=\"0\">"
              "<skipped message=\"not started: stopped\"/></testcase>\n"
              "</testsuite>\n</testsuites>\n");
}

// A failure that carries its message (an interrupted case, a should-panic
// case) gives its first line as the message and all of it as the text; a
// failure whose output was not captured still has a message.
TEST(XmlOutputDocument, FailuresAlwaysCarryAMessage) {
    const std::vector<runner::CaseEntry> selected = {entry("a"), entry("b")};
    const std::vector<runner::CompletedCase> results = {
        {selected[0],
         {runner::ResultKind::failed_with_message, "panic did not contain expected string\n expected: \"x\""},
         std::nullopt,
         {}},
        {selected[1], {runner::ResultKind::failed, {}}, std::nullopt, {}},
    };
    // Both selected cases have a result, so the message for unrun cases is not needed and is left
    // empty.
    const std::string document = xml_output_document("t", selected, results, "", false);
    // The two-line message is cut at its newline for the attribute. The quotes around x stand
    // unescaped in the text because it is CDATA.
    EXPECT_NE(document.find("<failure type=\"assert\" message=\"panic did not contain expected string\">"
                            "<![CDATA[panic did not contain expected string]]>&#xA;<![CDATA[ expected: \"x\"]]>"
                            "</failure>"),
              std::string::npos)
        << document;
    // With neither a message nor output to take one from, a fixed sentence fills the attribute.
    EXPECT_NE(document.find("<failure type=\"assert\" message=\"the case failed (its output was not captured)\">"),
              std::string::npos)
        << document;
}

}  // namespace
