// Runs JUnit documents through a real XML parser and the JUnit schema.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "junit_schema.hpp"
#include "report_fixtures.hpp"
#include "runner/report/junit_reporter.hpp"

namespace machine_reports_test {
namespace {

using namespace std::chrono_literals;
using runner::ResultKind;

// Gives each test a temporary file of its own, through which documents reach the external xmllint
// program.
class JunitDocumentValidity : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_XMLLINT();
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test name tells the files apart within a run, and the random number keeps runs at
        // the same time from sharing one.
        path_ = std::filesystem::path(testing::TempDir()) /
                (std::string("junit_") + test->name() + "_" + std::to_string(std::random_device{}()) + ".xml");
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a test that wrote no file still ends
        // normally.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // Writes `document` to the temporary file and returns xmllint's status.
    int xmllint(const std::string& document, const std::string& options) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before xmllint opens it.
        std::ofstream(path_, std::ios::binary) << document;
        return std::system(("xmllint --noout " + options + " '" + path_.string() + "'").c_str());
    }

    // Well-formedness is checked first and without the schema, so that part has already run when
    // the schema requirement is reached.
    void expect_well_formed_and_schema_valid(const std::string& document) {
        EXPECT_EQ(xmllint(document, ""), 0) << document;
        REQUIRE_JUNIT_SCHEMA();
        EXPECT_EQ(xmllint(document, std::string("--schema '") + JUNIT_SCHEMA_PATH + "'"), 0) << document;
    }

    std::filesystem::path path_;
};

// Builds a document from four cases with different results. The output goes into two failures,
// while name and message end up in attributes, so one call tries awkward text in both kinds of
// place.
std::string failing_run_document(std::string output, std::string_view name = "full_chain",
                                 std::string message = "x & y < z > \"q\"\nnext") {
    CapturingOutput out;
    runner::JunitReporter reporter(out);
    reporter.run_start(4, std::nullopt);
    const std::vector<runner::CompletedCase> results = {
        completed(integration_case("passes"), ResultKind::passed, "shown"),
        completed(integration_case(name), ResultKind::failed, output, 12ms),
        completed(integration_case("says"), ResultKind::failed_with_message, output, 2s, std::move(message)),
        completed(integration_case("slow"), ResultKind::failed_time_limit),
    };
    // feed_results must run before run_finish, which takes the state it returns. With show_output
    // on, the text of the passing case is written too.
    reporter.run_finish(feed_results(reporter, results, /*show_output=*/true));
    return out.text();
}

TEST_F(JunitDocumentValidity, FailingRunWithAwkwardOutputIsValid) {
    // The output holds "]]>", which would end a CDATA section early, and "<?", along with quotes,
    // markup and empty lines.
    expect_well_formed_and_schema_valid(
        failing_run_document("\nthread 'full_chain' panicked at \"a\" & <b>\n]]> then <?xml x?>\n\nlast line\n"));
}

// The bytes EF BF BF and EF BF BE are U+FFFF and U+FFFE: valid UTF-8, yet not allowed in XML.
// Escape and bell are forbidden as well, and here they also stand in the name and the message.
TEST_F(JunitDocumentValidity, OutputWithEscapeAndNoncharacterIsValid) {
    expect_well_formed_and_schema_valid(
        failing_run_document("colour \x1b[31mred\x1b[0m then \xEF\xBF\xBF and \xEF\xBF\xBE\x01", "esc\x1bname",
                             "bell\x07"));
}

// Guards the test itself: the parser must reject what the replacement rule
// exists for, or the test above proves nothing.
TEST_F(JunitDocumentValidity, ParserRejectsRawEscapeInCdata) {
    const std::string raw =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"t\" tests=\"1\" "
        "failures=\"0\" errors=\"0\"><system-out><![CDATA[\x1b]]></system-out></testsuite>"
        "</testsuites>\n";
    // The parser's complaint is expected, so it is kept out of the test log.
    EXPECT_NE(xmllint(raw, "2>/dev/null"), 0);
}

}  // namespace
}  // namespace machine_reports_test
