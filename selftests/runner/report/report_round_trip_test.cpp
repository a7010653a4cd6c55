// Reads the JSON events back with a strict JSON parser and the JUnit document
// with libxml2, for names, messages and output built from the pieces that
// writers get wrong, and checks that the text read back is what the case
// printed, after the documented mends.
#include <gtest/gtest.h>

#ifdef HOOK_CHAIN_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "report_fixtures.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"

namespace machine_reports_test {
namespace {

using runner::ResultKind;

struct RoundTripCase {
    const char* label;
    std::string printed;     // name, message, ignore message and output alike
    std::string from_json;   // what a JSON parser reads back
    std::string from_junit;  // what an XML parser reads back
};

// U+FFFD encoded in UTF-8. It is three bytes long but stands for one character, so two mended
// bytes read back as two of these in a row.
const std::string kReplacement = "\xEF\xBF\xBD";

class ReportRoundTrip : public testing::TestWithParam<RoundTripCase> {
  protected:
    runner::CaseEntry entry() const {
        runner::CaseEntry entry = integration_case(GetParam().printed);
        entry.ignore_message = GetParam().printed;
        return entry;
    }
    std::vector<runner::CompletedCase> cases() const {
        const std::string& printed = GetParam().printed;
        return {completed(entry(), ResultKind::passed, printed),
                completed(entry(), ResultKind::failed_with_message, printed, {}, printed),
                completed(entry(), ResultKind::ignored)};
    }
    // Fed with every output shown, so that each text reaches the report.
    runner::RunState feed(runner::Reporter& reporter) const {
        return feed_results(reporter, cases(), /*show_output=*/true);
    }
};

TEST_P(ReportRoundTrip, JsonLinesParseStrictlyAndCarryTheText) {
    CapturingOutput out;
    runner::JsonReporter reporter(out);
    reporter.case_discovered(entry(), "test");
    feed(reporter);
    int strings = 0;
    for (const std::string& line : out.writes) {
        nlohmann::json event;
        ASSERT_NO_THROW(event = nlohmann::json::parse(line)) << line;  // strict: rejects invalid UTF-8
        for (const char* key : {"name", "ignore_message", "stdout", "message"}) {
            if (!event.contains(key)) continue;
            EXPECT_EQ(event[key].get<std::string>(), GetParam().from_json) << key << " in " << line;
            ++strings;
        }
    }
    // discovered: name, ignore_message; ok: name, stdout; failed: name,
    // stdout, message; ignored: name, message.
    EXPECT_EQ(strings, 9);
}

#ifdef HOOK_CHAIN_HAVE_LIBXML2
std::string text_of(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

// A missing attribute gives nullopt and an empty one gives an empty string, so callers can tell
// them apart. The value is an allocated copy that must be freed here.
std::optional<std::string> attribute_of(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

TEST_P(ReportRoundTrip, JunitDocumentParsesAndCarriesTheText) {
    CapturingOutput out;
    runner::JunitReporter reporter(out);
    reporter.run_start(3, std::nullopt);
    reporter.run_finish(feed(reporter));
    const std::string document = out.text();

    xmlDoc* doc =
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "report.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << document;
    std::vector<std::string> texts;
    xmlNode* suite = xmlDocGetRootElement(doc)->children;
    for (xmlNode* testcase = suite->children; testcase != nullptr; testcase = testcase->next) {
        if (testcase->type != XML_ELEMENT_NODE || xmlStrcmp(testcase->name, BAD_CAST "testcase") != 0) {
            continue;
        }
        texts.push_back(attribute_of(testcase, "name").value_or("<no name>"));
        for (xmlNode* child = testcase->children; child != nullptr; child = child->next) {
            if (xmlStrcmp(child->name, BAD_CAST "system-out") == 0) texts.push_back(text_of(child));
            if (const auto message = attribute_of(child, "message")) texts.push_back(*message);
        }
    }
    xmlFreeDoc(doc);
    // Two testcases (the ignored one is only counted): name and output each,
    // and the failure message.
    const std::string& expected = GetParam().from_junit;
    EXPECT_EQ(texts, (std::vector<std::string>{expected, expected, expected, expected, expected})) << document;
}
#else
TEST_P(ReportRoundTrip, JunitDocumentParsesAndCarriesTheText) {
    GTEST_SKIP() << "libxml2 is not built for this target; the Linux build reads the documents back";
}
#endif

INSTANTIATE_TEST_SUITE_P(
    TrickyText, ReportRoundTrip,
    testing::Values(
        RoundTripCase{"cdata_start_before_line_break", "a<![CDATA[\nb", "a<![CDATA[\nb", "a<![CDATA[\nb"},
        RoundTripCase{"empty_cdata_printed", "<![CDATA[]]>\n\n<![CDATA[", "<![CDATA[]]>\n\n<![CDATA[",
                      "<![CDATA[]]>\n\n<![CDATA["},
        RoundTripCase{"section_end_and_processing_start", "x]]>y<?xml?>]]]>", "x]]>y<?xml?>]]]>", "x]]>y<?xml?>]]]>"},
        RoundTripCase{"invalid_utf8", "caf\xC3 \xFF\xED\xA0\x80",
                      "caf" + kReplacement + " " + kReplacement + kReplacement + kReplacement + kReplacement,
                      "caf" + kReplacement + " " + kReplacement + kReplacement + kReplacement + kReplacement},
        RoundTripCase{"control_characters", "\x1b[31mred\x07\x7f", "\x1b[31mred\x07\x7f",
                      kReplacement + "[31mred" + kReplacement + "\x7f"},
        RoundTripCase{"line_breaks", "one\r\ntwo\rthree\nfour\n", "one\r\ntwo\rthree\nfour\n",
                      "one\r\ntwo\rthree\nfour\n"},
        RoundTripCase{"quotes_and_markup", "say \"hi\" & <b>'x'</b> \\ \t tab", "say \"hi\" & <b>'x'</b> \\ \t tab",
                      "say \"hi\" & <b>'x'</b> \\ \t tab"},
        RoundTripCase{"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF end", "\xEF\xBF\xBE\xEF\xBF\xBF end",
                      kReplacement + kReplacement + " end"}),
    label_of<RoundTripCase>);

}  // namespace
}  // namespace machine_reports_test
