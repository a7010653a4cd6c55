/*
 * Compares the JUnit reporter's documents byte for byte with hand-written expectations. Most
 * document tests go through junit_document, which plays the part of the run loop and collects the
 * output in memory. The helpers that escape text, split CDATA and derive testcase names are also
 * called directly, with tables of input and expected result. Since attributes and output are
 * escaped by different rules, the tests cover both places.
 */
#include "runner/report/junit_reporter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "report_fixtures.hpp"

namespace machine_reports_test {
namespace {

using namespace std::chrono_literals;
using runner::JunitReporter;
using runner::ResultKind;
using runner::RunState;

// No line feed follows the declaration: the document is a single line whose one line feed stands
// at the end of kTail.
constexpr std::string_view kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kTail = "<system-out/><system-err/></testsuite></testsuites>\n";

// Feeds `results` through a JUnit reporter as the run loop would and returns
// the document.
std::string junit_document(const std::vector<runner::CompletedCase>& results, bool show_output = false,
                           bool* success = nullptr) {
    // The order matters: run_start writes the header, feed_results hands over the cases and
    // returns the state, and run_finish writes the rest from both. An empty list still needs an
    // entry for case_start, so a placeholder is made.
    CapturingOutput out;
    JunitReporter reporter(out);
    reporter.run_start(results.size(), std::nullopt);
    reporter.case_start(results.empty() ? integration_case("none") : results[0].entry);
    RunState state = feed_results(reporter, results, show_output);
    state.exec_time = 3s;
    const bool ok = reporter.run_finish(state);
    if (success) *success = ok;
    // Exactly two writes also means that case_start and the single results wrote nothing
    // themselves.
    EXPECT_EQ(out.writes.size(), 2u) << "header at start, the rest at the end";
    return out.text();
}

// The space before ">" is part of the expected bytes. The tests count includes skipped cases, so
// two ignored ones give tests="2" skipped="2".
std::string suite_open(int failures, int tests, int skipped) {
    return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
           "failures=\"" +
           std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
           std::to_string(skipped) + "\" >";
}

// The first case has output, but a passing case shows it only on request, so both elements close
// themselves.
TEST(JunitReporter, PassingRunHasSelfClosingIntegrationTestcases) {
    bool success = false;
    const std::string document = junit_document({completed(integration_case("hook_idle_sets_idle_ready"),
                                                           ResultKind::passed, "hidden without show_output"),
                                                 completed(integration_case("spool_drain"), ResultKind::passed)},
                                                false, &success);
    EXPECT_TRUE(success);
    EXPECT_EQ(document, std::string(kHeader) + suite_open(0, 2, 0) +
                            "<testcase classname=\"integration\" name=\"hook_idle_sets_idle_ready\" time=\"0\"/>"
                            "<testcase classname=\"integration\" name=\"spool_drain\" time=\"0\"/>" +
                            std::string(kTail));
}

// Traces all the splitting rules at once. "]]>" is divided between two sections, the line feeds
// leave the sections as "&#xA;", "<?" is cut after "<", and the escape character becomes U+FFFD.
// The time of 12,300,000 ns is written as 0.0123 seconds.
TEST(JunitReporter, FailingRunKeepsOutputInCdataOnOneLine) {
    bool success = true;
    const std::string document = junit_document({completed(integration_case("full_chain"), ResultKind::failed,
                                                           "left \"1\"]]>\n<?x\x1b\nend", 12'300'000ns)},
                                                false, &success);
    EXPECT_FALSE(success);
    EXPECT_EQ(document, std::string(kHeader) + suite_open(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"full_chain\" time=\"0.0123\">"
                            "<failure type=\"assert\"/><system-out><![CDATA[left \"1\"]]]]><![CDATA[>]]>&#xA;"
                            "<![CDATA[<]]><![CDATA[?x\xEF\xBF\xBD]]>&#xA;<![CDATA[end]]></system-out>"
                            "</testcase>" +
                            std::string(kTail));
    // The first line feed found is the last byte, so there is no other.
    EXPECT_EQ(document.find('\n'), document.size() - 1);
}

// Name and message are both attributes and get entity escapes in place of CDATA. Since the case
// printed nothing, no system-out element is written for the failure.
TEST(JunitReporter, FailureMessageIsAnEscapedAttribute) {
    const std::string document = junit_document(
        {completed(integration_case("a<b>"), ResultKind::failed_with_message, "", 2s, "x & y < z > w \"q\"\nnext")});
    EXPECT_EQ(document, std::string(kHeader) + suite_open(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"a&lt;b&gt;\" time=\"2\">"
                            "<failure message=\"x &amp; y &lt; z &gt; w &quot;q&quot;&#xA;next\" "
                            "type=\"assert\"/></testcase>" +
                            std::string(kTail));
}

// A parser turns raw tabs, line feeds and carriage returns in an attribute
// into spaces.
TEST(JunitReporter, WhiteSpaceInAttributesIsWrittenAsCharacterReferences) {
    // The carriage return and the line feed of a pair get a reference each, while an ordinary
    // space stays as it is.
    EXPECT_EQ(runner::escape_xml_attribute("a\tb\nc\r\nd e"), "a&#x9;b&#xA;c&#xD;&#xA;d e");
}

// The case does have output, and it is left out on purpose of the expected document. 1500 ms
// becomes "1.5", and the case still counts as a failure.
TEST(JunitReporter, TimeLimitFailureHasTimeoutTypeAndNoOutput) {
    const std::string document =
        junit_document({completed(integration_case("slow"), ResultKind::failed_time_limit, "output", 1500ms)});
    EXPECT_EQ(document, std::string(kHeader) + suite_open(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"slow\" time=\"1.5\">"
                            "<failure type=\"timeout\"/></testcase>" +
                            std::string(kTail));
}

// Ignored cases get no testcase element, even when one carries output; they show up in the tests
// and skipped counts alone.
TEST(JunitReporter, IgnoredCasesOnlyCountAsSkipped) {
    const std::string document = junit_document({completed(integration_case("one"), ResultKind::ignored),
                                                 completed(integration_case("two"), ResultKind::ignored, "out")});
    EXPECT_EQ(document, std::string(kHeader) + suite_open(0, 2, 2) + std::string(kTail));
}

// Printing "hi\n" ends in an empty CDATA section because the text after the last line feed is
// empty. A case without output stays self-closing even with show_output on.
TEST(JunitReporter, ShowOutputAddsSystemOutToPassingCasesWithOutput) {
    const std::string document = junit_document({completed(integration_case("talks"), ResultKind::passed, "hi\n"),
                                                 completed(integration_case("quiet"), ResultKind::passed)},
                                                true);
    EXPECT_EQ(document, std::string(kHeader) + suite_open(0, 2, 0) +
                            "<testcase classname=\"integration\" name=\"talks\" time=\"0\">"
                            "<system-out><![CDATA[hi]]>&#xA;<![CDATA[]]></system-out></testcase>"
                            "<testcase classname=\"integration\" name=\"quiet\" time=\"0\"/>" +
                            std::string(kTail));
}

// run_start is skipped, so the first write here is already the body. A second run_finish still
// writes, but without the testcase, which shows that the stored results were cleared and cannot be
// reported twice.
TEST(JunitReporter, StoredResultsAreConsumedByRunFinish) {
    CapturingOutput out;
    JunitReporter reporter(out);
    RunState state;
    reporter.case_result(completed(integration_case("once"), ResultKind::passed), state);
    reporter.run_finish(state);
    reporter.run_finish(state);
    ASSERT_EQ(out.writes.size(), 2u);
    EXPECT_NE(out.writes[0].find("name=\"once\""), std::string::npos);
    EXPECT_EQ(out.writes[1].find("name=\"once\""), std::string::npos);
}

// The label becomes the test's name, as the table passes label_of; cdata is the complete result
// with its opening and closing markers.
struct CdataCase {
    const char* label;
    std::string_view text;
    std::string_view cdata;
};

class ToCdata : public testing::TestWithParam<CdataCase> {};

// The "both" row depends on the splits working together. "]]><?" is first cut before ">", then
// between "<" and "?", so the middle section holds "><".
TEST_P(ToCdata, SplitsSectionsInTheFixedOrder) { EXPECT_EQ(runner::to_cdata(GetParam().text), GetParam().cdata); }

// Empty sections are kept at the start and the end of a text, but not between two line feeds:
// "a\n\nb" gives "&#xA;&#xA;" with nothing in between. Removing empty sections by searching the
// finished text would damage output that itself prints such markers, which the last two rows guard
// against.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToCdata,
    testing::Values(
        CdataCase{"empty", "", "<![CDATA[]]>"}, CdataCase{"plain", "plain", "<![CDATA[plain]]>"},
        CdataCase{"section_end", "]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        CdataCase{"processing_start", "<?", "<![CDATA[<]]><![CDATA[?]]>"},
        CdataCase{"both", "]]><?", "<![CDATA[]]]]><![CDATA[><]]><![CDATA[?]]>"},
        CdataCase{"trailing_line_feed", "x\n", "<![CDATA[x]]>&#xA;<![CDATA[]]>"},
        CdataCase{"leading_line_feed", "\nx", "<![CDATA[]]>&#xA;<![CDATA[x]]>"},
        CdataCase{"empty_line", "a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
        // A parser reads a raw carriage return as a line feed.
        CdataCase{"carriage_returns", "a\r\nb\rc", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>&#xD;<![CDATA[c]]>"},
        // Printed markers are text, never taken for empty sections.
        CdataCase{"printed_section_start", "a<![CDATA[\nb", "<![CDATA[a<![CDATA[]]>&#xA;<![CDATA[b]]>"},
        CdataCase{"printed_empty_section", "<![CDATA[]]>\n", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]>"}),
    label_of<CdataCase>);

// The input is a case kind and a full name; the outputs are the two attributes that the full name
// is divided into.
struct TestcaseNamesCase {
    const char* label;
    runner::CaseKind kind;
    std::string_view name;
    std::string_view classname;
    std::string_view short_name;
};

class TestcaseNamesSplit : public testing::TestWithParam<TestcaseNamesCase> {};

// Just kind and name are set, so the split is tested on those two members with the rest of the
// entry at its defaults.
TEST_P(TestcaseNamesSplit, SplitsByKind) {
    runner::CaseEntry entry;
    entry.kind = GetParam().kind;
    entry.name = GetParam().name;
    const runner::TestcaseNames names = runner::testcase_names(entry);
    EXPECT_EQ(names.classname, GetParam().classname);
    EXPECT_EQ(names.name, GetParam().short_name);
}

using runner::CaseKind;
// Integration and unknown cases keep the whole name, separators included, and use the kind as
// classname. Unit names split at the last "::", so "outer::inner::leaf" gives "outer::inner" and
// "leaf"; a name without one falls back to kUnitClassname. Doc names lose their surrounding spaces
// and split at the first " - ", so "a - b - c" gives "a" and "b - c".
INSTANTIATE_TEST_SUITE_P(
    Kinds, TestcaseNamesSplit,
    testing::Values(TestcaseNamesCase{"integration", CaseKind::integration, "a::b - c", "integration", "a::b - c"},
                    TestcaseNamesCase{"unknown", CaseKind::unknown, "a::b", "unknown", "a::b"},
                    TestcaseNamesCase{"unit_one_part", CaseKind::unit, "solo", runner::kUnitClassname, "solo"},
                    TestcaseNamesCase{"unit_path", CaseKind::unit, "outer::inner::leaf", "outer::inner", "leaf"},
                    TestcaseNamesCase{"doc_trimmed", CaseKind::doc, "  src/lib.rs - Thing::new (line 5) ", "src/lib.rs",
                                      "Thing::new (line 5)"},
                    TestcaseNamesCase{"doc_first_separator", CaseKind::doc, "a - b - c", "a", "b - c"}),
    label_of<TestcaseNamesCase>);

// The texts are string_views so that a row can carry an embedded NUL, given its length.
struct SafeTextCase {
    const char* label;
    std::string_view text;
    std::string_view safe;
};

class XmlSafeText : public testing::TestWithParam<SafeTextCase> {};

TEST_P(XmlSafeText, ReplacesOnlyWhatXmlCannotCarry) {
    EXPECT_EQ(runner::xml_safe_text(GetParam().text), GetParam().safe);
}

// One forbidden character gives one U+FFFD: the seven controls become seven replacements. U+FFFC
// and U+E000 sit close to forbidden ranges and must pass unchanged. The NUL row states length 3
// because a view built from the literal alone would stop after "a". Its expected text is written
// as two literals, since a "b" straight after "\xBD" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmlSafeText,
    testing::Values(
        // Already fit: unchanged byte for byte.
        SafeTextCase{"allowed_controls", "tab\tlf\ncr\r del\x7f", "tab\tlf\ncr\r del\x7f"},
        SafeTextCase{"non_ascii", "\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBC \xEE\x80\x80 \xF0\x9F\x98\x80",
                     "\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBC \xEE\x80\x80 \xF0\x9F\x98\x80"},
        // Forbidden controls and noncharacters.
        SafeTextCase{"nul", std::string_view("a\0b", 3),
                     "a\xEF\xBF\xBD"
                     "b"},
        SafeTextCase{"forbidden_controls", "\x01\x08\x0b\x0c\x0e\x1b\x1f",
                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                     "\xEF\xBF\xBD"},
        SafeTextCase{"noncharacters", "<\xEF\xBF\xBE|\xEF\xBF\xBF>", "<\xEF\xBF\xBD|\xEF\xBF\xBD>"},
        // Invalid UTF-8 is decoded lossily first.
        SafeTextCase{"invalid_utf8", "bad\xff", "bad\xEF\xBF\xBD"}),
    label_of<SafeTextCase>);

// The same replacement must reach all three places where a case's text is written. The output ends
// in two forbidden characters, the escape and U+FFFF, so two replacements stand next to each
// other.
TEST(JunitReporter, ForbiddenCharactersBecomeReplacementsInNamesMessagesAndOutput) {
    const std::string document =
        junit_document({completed(integration_case("esc\x1bname"), ResultKind::failed_with_message,
                                  "out\x1b\xEF\xBF\xBF", 0ns, "msg\x0c")});
    EXPECT_EQ(document, std::string(kHeader) + suite_open(1, 1, 0) +
                            "<testcase classname=\"integration\" name=\"esc\xEF\xBF\xBDname\" time=\"0\">"
                            "<failure message=\"msg\xEF\xBF\xBD\" type=\"assert\"/>"
                            "<system-out><![CDATA[out\xEF\xBF\xBD\xEF\xBF\xBD]]></system-out></testcase>" +
                            std::string(kTail));
}

// The tab stays raw inside CDATA, whereas an attribute would hold "&#x9;". A U+FFFD that the case
// printed itself passes through as ordinary text.
TEST(JunitReporter, FitOutputReachesTheDocumentUnchanged) {
    constexpr std::string_view kFit = "tab\t del\x7f \xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80";
    const std::string document =
        junit_document({completed(integration_case("fit"), ResultKind::passed, std::string(kFit))}, true);
    EXPECT_NE(document.find("<![CDATA[" + std::string(kFit) + "]]>"), std::string::npos);
}

}  // namespace
}  // namespace machine_reports_test
