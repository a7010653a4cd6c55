// The machine-readable formats and colour, as a user gets them from the
// command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "demo_process.hpp"
#include "platform/process.hpp"
#include "selftests/runner/report/junit_schema.hpp"

namespace {

// Runs the demo program as a child process, with the arguments a user would type, and compares its
// exit status and output with literal text. What varies between runs or edits is taken out first:
// run times are stripped, thread ids read TID, and source positions are looked up with
// demo_position. The JUnit test goes one step further and hands the document to xmllint. The
// environment below goes with each run that passes -Zunstable-options.
const EnvList kUnstable = {{"TESTRUN_UNSTABLE", "1"}};

// Removes the comma along with the field, so the object around it stays whole: `"filtered_out":
// 14, "exec_time": 0.002 }` becomes `"filtered_out": 14 }`. The pattern takes digits and dots
// only.
std::string without_exec_times(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(, "exec_time": [0-9.]+)"), "");
}

TEST(RunFormats, JsonEventsOfAFailingRun) {
    // One thread keeps each started event directly before its result. The events do not follow the
    // order of the filters: passes_quietly comes first although it is named second.
    const auto run =
        run_demo({"-Zunstable-options", "--format=json", "prints_awkward_output", "passes_quietly", "--test-threads=1"},
                 kUnstable);
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(without_exec_times(run.out),
              "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"passes_quietly\" }\n"
              "{ \"type\": \"test\", \"name\": \"passes_quietly\", \"event\": \"ok\" }\n"
              "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"prints_awkward_output\" }\n"
              "{ \"type\": \"test\", \"name\": \"prints_awkward_output\", \"event\": \"failed\", "
              "\"stdout\": \"quote \\\" backslash \\\\ tab \\t end ]]> pi <?xml?>\\nsecond line\\n"
              "\\u001b[31mred\\u001b[0m\\n\\nthread 'prints_awkward_output' (TID) panicked at "
              "selftests/runner/runner_demo.cpp:" +
                  demo_position("RUNNER_CHECK_MSG(false") +
                  ":\\nawkward & <failed>\\nnote: run with "
                  "`TESTRUN_BACKTRACE=1` environment variable to display a backtrace\\n\" }\n"
                  "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, "
                  "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 14 }\n");
    // The comparison above cannot see run times, so the raw output is searched for the suite's.
    EXPECT_NE(run.out.find("\"filtered_out\": 14, \"exec_time\": "), std::string::npos);
}

TEST(RunFormats, JsonListing) {
    const auto run = run_demo({"-Zunstable-options", "--format", "json", "--list", "ignored_with"}, kUnstable);
    EXPECT_EQ(run.exit_code, 0);
    // The case runs ignored_case(), named at this line of the demo.
    const std::string position = demo_position("ignored_case()");
    // The position reads line:column; for 40:6 this keeps 40.
    const std::string line = position.substr(0, position.find(':'));
    // The columns span the function's name: ignored_case has 12 characters and starts at column 6,
    // so end_col is 6 + 12 = 18, one past its last character.
    EXPECT_EQ(run.out,
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": \"ignored_with_message\", "
              "\"ignore\": true, \"ignore_message\": \"not today\", \"source_path\": "
              "\"selftests/runner/runner_demo.cpp\", \"start_line\": " +
                  line +
                  ", \"start_col\": 6, "
                  "\"end_line\": " +
                  line +
                  ", \"end_col\": 18 }\n"
                  "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, "
                  "\"total\": 1, \"ignored\": 1 }\n");
}

// A JUnit document a CI server can read, even with an escape character in
// the captured output.
TEST(RunFormats, JunitDocumentIsValidAgainstTheSchema) {
    const auto run =
        run_demo({"-Zunstable-options", "--format=junit", "prints_awkward_output", "passes_quietly", "ignored_case"},
                 kUnstable);
    EXPECT_EQ(run.exit_code, 101);
    // The ignored case counts in both tests and skipped: 1 passed + 1 failed + 1 ignored gives
    // tests 3.
    EXPECT_TRUE(
        run.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>"
                            "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" "
                            "failures=\"1\" tests=\"3\" skipped=\"1\" >"))
        << run.out;
    EXPECT_NE(run.out.find("<testcase classname=\"integration\" name=\"passes_quietly\" time=\"0\"/>"),
              std::string::npos);
    // A CDATA section cannot contain its own end mark, so `]]>` is split over two sections, and
    // `<?` is split likewise. Line breaks stand between sections as character references. XML 1.0
    // does not allow the escape character, so U+FFFD (bytes EF BF BD) replaces it.
    EXPECT_NE(run.out.find("<failure type=\"assert\"/><system-out><![CDATA[quote \" backslash \\ "
                           "tab \t end ]]]]><![CDATA[> pi <]]><![CDATA[?xml?>]]>&#xA;"
                           "<![CDATA[second line]]>&#xA;<![CDATA[\xEF\xBF\xBD[31mred"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("</testsuite></testsuites>\n"));
    // The first line break is also the last byte, so the whole document is one line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);

    // Leaves the test function when a tool is missing, so it stands after the text checks, which
    // need neither xmllint nor the schema.
    REQUIRE_JUNIT_SCHEMA();
    // The process id keeps test programs running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("runner-junit-" + std::to_string(platform::current_process_id()) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(path) << run.out;
    const std::string check =
        "xmllint --noout --schema '" + std::string(JUNIT_SCHEMA_PATH) + "' '" + path.string() + "' 2>/dev/null";
    // An EXPECT, not an ASSERT, so that the file is removed even when validation fails.
    EXPECT_EQ(std::system(check.c_str()), 0) << run.out;
    std::filesystem::remove(path);
}

TEST(RunFormats, JunitWithBenchHoldsNoTestcase) {
    // With --bench the two matching cases are not run: both count as skipped, neither gets a
    // testcase element, and the status is 0.
    const auto run = run_demo({"-Zunstable-options", "--format=junit", "--bench", "passes"}, kUnstable);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
              "package=\"test\" id=\"0\" errors=\"0\" failures=\"0\" tests=\"2\" skipped=\"2\" >"
              "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(RunFormats, ColourComesFromTheTerminalDescription) {
    // One passing and one failing case bring out both colours, green (32) for ok and red (31) for
    // FAILED. The reset sequence follows the word at once, so the rest of the line stays plain.
    const auto run = run_demo({"--color=always", "passes_quietly", "fails_plain"}, {{"TERM", "xterm"}});
    EXPECT_NE(run.out.find("test passes_quietly ... \x1b[32mok\x1b(B\x1b[m\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("test result: \x1b[31mFAILED\x1b(B\x1b[m. "), std::string::npos) << run.out;
    // TERM is the same as above, so only the option can turn the colour off.
    const auto never = run_demo({"--color=never", "passes_quietly"}, {{"TERM", "xterm"}});
    EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
    // auto with output to a pipe: no colour.
    const auto automatic = run_demo({"passes_quietly"}, {{"TERM", "xterm"}});
    EXPECT_EQ(automatic.out.find('\x1b'), std::string::npos);
}

}  // namespace
