// The environment `bazel test` sets, as the demo suite meets it: shards,
// the result files Bazel reads, its test filter and fail-fast.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "demo_process.hpp"
#include "platform/text.hpp"
#include "selftests/support/file_contents.hpp"
#include "selftests/support/scratch_directory.hpp"
#include "selftests/support/test_rerun.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh directory for the files Bazel would name, removed afterwards.
class BazelFiles : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return platform::path_to_utf8(scratch_.path() / name); }

    static std::string read(const std::string& file) { return selftest::read_file(platform::path_from_utf8(file)); }

    // Names of the files in the directory.
    std::set<std::string> entries() const {
        const std::vector<std::string> names = scratch_.entries();
        return {names.begin(), names.end()};
    }

    selftest::ScratchDirectory scratch_{"runner-bazel"};
};

// The "test NAME ... RESULT" lines of a pretty report, as "NAME RESULT".
std::set<std::string> results(const std::string& out) {
    static const std::regex line(R"(^test (\S+) \.\.\. (\w+)(, .*)?$)");
    std::set<std::string> found;
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) found.insert(match[1].str() + " " + match[2].str());
    }
    return found;
}

EnvList shard(int index, int total) {
    return {{"TEST_SHARD_INDEX", std::to_string(index)}, {"TEST_TOTAL_SHARDS", std::to_string(total)}};
}

// Every selected case runs in exactly one shard, round robin in registry
// order; other shards' cases count as filtered out; an empty shard passes.
TEST_F(BazelFiles, ShardsSplitTheSelectedCasesRoundRobin) {
    const std::vector<std::string> args = {"passes", "ignored", "--test-threads=2"};
    const auto whole = run_demo(args);
    ASSERT_EQ(whole.exit_code, 0) << whole.out;
    const std::set<std::string> all = results(whole.out);
    ASSERT_EQ(all.size(), 4u);

    std::set<std::string> seen;
    const std::vector<std::set<std::string>> expected = {
        {"passes_quietly ok", "ignored_case ignored"},
        {"passes_with_output ok", "ignored_with_message ignored"},
    };
    for (int index = 0; index < 2; ++index) {
        const std::string status_file = path("status" + std::to_string(index));
        EnvList env = shard(index, 2);
        env.emplace_back("TEST_SHARD_STATUS_FILE", status_file);
        const auto run = run_demo(args, env);
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(results(run.out), expected[index]);
        EXPECT_NE(run.out.find("; 14 filtered out"), std::string::npos) << run.out;
        EXPECT_TRUE(fs::exists(status_file));
        for (const auto& result : results(run.out)) EXPECT_TRUE(seen.insert(result).second) << result;
    }
    EXPECT_EQ(seen, all);

    const auto empty = run_demo({"passes_quietly"}, shard(1, 3));
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_NE(empty.out.find("test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 16 filtered out"),
              std::string::npos)
        << empty.out;
}

// A shard setting that cannot be honoured stops the run before any case,
// and the reason goes to the infrastructure failure file.
TEST_F(BazelFiles, UnusableShardSettingsAreInfrastructureFailures) {
    struct Row {
        EnvList env;
        std::string message;
    };
    const std::vector<Row> rows = {
        {shard(3, 3), "TEST_SHARD_INDEX is `3`, should be below TEST_TOTAL_SHARDS (3)."},
        {{{"TEST_SHARD_INDEX", "x"}, {"TEST_TOTAL_SHARDS", "3"}}, "TEST_SHARD_INDEX is `x`, should be a number."},
        {{{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "0"}},
         "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {{{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "three"}},
         "TEST_TOTAL_SHARDS is `three`, should be a positive integer."},
        {{{"TEST_TOTAL_SHARDS", "2"}}, "TEST_SHARD_INDEX is not set, while TEST_TOTAL_SHARDS is."},
    };
    for (const auto& row : rows) {
        EnvList env = row.env;
        env.emplace_back("TEST_INFRASTRUCTURE_FAILURE_FILE", path("infrastructure"));
        const auto run = run_demo({"passes_quietly"}, env);
        EXPECT_EQ(run.exit_code, 101) << row.message;
        EXPECT_EQ(run.out, "") << row.message;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_EQ(read(path("infrastructure")), row.message + "\n");
    }
}

// A wrong command line is the set-up's fault too; failing cases are not.
TEST_F(BazelFiles, InfrastructureFailureFileTellsSetUpFromFailingCases) {
    const EnvList env = {{"TEST_INFRASTRUCTURE_FAILURE_FILE", path("infrastructure")}};
    const auto wrong = run_demo({"--frobnicate"}, env);
    EXPECT_EQ(wrong.exit_code, 101);
    EXPECT_EQ(read(path("infrastructure")), "Unrecognized option: 'frobnicate'\n");
    fs::remove(path("infrastructure"));

    const auto failing = run_demo({"fails_plain_check"}, env);
    EXPECT_EQ(failing.exit_code, 101);
    EXPECT_FALSE(fs::exists(path("infrastructure")));
}

// The time attributes of a JUnit document.
std::vector<std::string> times(const std::string& document) {
    static const std::regex time(R"x(time="([^"]*)")x");
    std::vector<std::string> found;
    for (std::sregex_iterator it(document.begin(), document.end(), time), end; it != end; ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// Each case's time set to 0, as the console document has it without --report-time.
std::string zero_times(const std::string& document) {
    return std::regex_replace(document, std::regex(R"(time="[^"]*")"), "time=\"0\"");
}

// The run's JUnit document lands in XML_OUTPUT_FILE whatever the console
// shows, named after TEST_TARGET, and only once it is whole. Unlike the
// console's JUnit format (its time="0" without --report-time) it lists
// every selected case with its measured duration, and each failure with
// its message and text.
TEST_F(BazelFiles, XmlOutputFileListsEveryCase) {
    // One thread: the document lists the cases in the order they finish,
    // which is the registry's.
    const std::vector<std::string> cases = {"prints_awkward_output", "passes_quietly", "ignored_with_message",
                                            "--test-threads=1"};
    std::vector<std::string> junit_args = {"-Zunstable-options", "--format=junit"};
    junit_args.insert(junit_args.end(), cases.begin(), cases.end());
    const auto junit = run_demo(junit_args, {{"TESTRUN_UNSTABLE", "1"}});
    EXPECT_EQ(times(junit.out), std::vector<std::string>(2, "0"));

    const auto run = run_demo(cases, {{"XML_OUTPUT_FILE", path("test.xml")}, {"TEST_TARGET", "//demo:suite"}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_NE(run.out.find("test result: FAILED. 1 passed; 1 failed; 1 ignored"), std::string::npos) << run.out;
    EXPECT_EQ(entries(), std::set<std::string>{"test.xml"});
    const std::string written = read(path("test.xml"));
    // The captured output as the console's document carries it.
    const std::string console = normalized(junit.out);
    const std::size_t out_start = console.find("<system-out>");
    const std::size_t out_end = console.find("</system-out>") + std::string("</system-out>").size();
    ASSERT_NE(out_start, std::string::npos) << console;
    // The file as the failure record names it (relative to where the demo was compiled).
    const std::size_t file_start = console.find(" panicked at ") + std::string(" panicked at ").size();
    const std::string position = console.substr(file_start, console.find(':', file_start) - file_start) + ":" +
                                 demo_position("RUNNER_CHECK_MSG(false");
    const std::string note = "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace";
    const std::string record = "<![CDATA[thread 'prints_awkward_output' (TID) panicked at " + position +
                               ":]]>&#xA;<![CDATA[awkward & <failed>]]>&#xA;<![CDATA[" + note + "]]>";
    EXPECT_EQ(zero_times(normalized(written)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
              "<testsuite name=\"//demo:suite\" package=\"test\" id=\"0\" errors=\"0\" failures=\"1\" "
              "tests=\"3\" skipped=\"1\">\n"
              "<testcase classname=\"integration\" name=\"ignored_with_message\" time=\"0\">"
              "<skipped message=\"not today\"/></testcase>\n"
              "<testcase classname=\"integration\" name=\"passes_quietly\" time=\"0\"></testcase>\n"
              "<testcase classname=\"integration\" name=\"prints_awkward_output\" time=\"0\">"
              "<failure type=\"assert\" message=\"awkward &amp; &lt;failed&gt;\">" +
                  record + "</failure>" + console.substr(out_start, out_end - out_start) +
                  "</testcase>\n"
                  "</testsuite>\n</testsuites>\n");
    // Measured, in microseconds at most, without float noise.
    const std::vector<std::string> written_times = times(written);
    ASSERT_EQ(written_times.size(), 3u) << written;
    for (const std::string& time : written_times) {
        EXPECT_TRUE(std::regex_match(time, std::regex(R"([0-9]+(\.[0-9]{1,6})?)"))) << written;
    }
    EXPECT_GT(std::stod(written_times[2]), 0.0) << written;

    // Without TEST_TARGET the suite keeps its usual name.
    run_demo({"passes_quietly"}, {{"XML_OUTPUT_FILE", path("test.xml")}});
    EXPECT_NE(read(path("test.xml")).find("<testsuite name=\"test\" "), std::string::npos) << read(path("test.xml"));
}

// Fail-fast leaves the cases after the failure unstarted: the file still
// lists them, as skipped, and counts them.
TEST_F(BazelFiles, XmlOutputFileListsTheCasesFailFastLeft) {
    const auto run = run_demo({"fails_equality", "fails_plain_check", "passes_quietly", "--test-threads=1"},
                              {{"XML_OUTPUT_FILE", path("test.xml")}, {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
    EXPECT_EQ(run.exit_code, 101);
    const std::string written = read(path("test.xml"));
    EXPECT_NE(written.find("failures=\"1\" tests=\"3\" skipped=\"2\""), std::string::npos) << written;
    for (const std::string name : {"fails_plain_check", "passes_quietly"}) {
        EXPECT_NE(written.find("name=\"" + name +
                               "\" time=\"0\"><skipped message=\"not started: the run stopped at its first "
                               "failure (fail-fast)\"/></testcase>"),
                  std::string::npos)
            << written;
    }
}

// An XML output file that cannot be written stops the run before any case,
// naming the variable and the path.
TEST_F(BazelFiles, UnwritableXmlOutputFileStopsTheRunAtStart) {
    // The read-only folder row needs a user whom the mode stops.
    if (selftest::rerun_current_test_as_nobody_if_root()) return;
    fs::create_directory(path("directory"));
    fs::create_directory(path("read-only"));
    fs::permissions(path("read-only"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Row {
        std::string xml;
        std::string error;
    };
#ifdef _WIN32
    const std::string missing_folder = "Path not found";
#else
    const std::string missing_folder = "No such file or directory";
#endif
    std::vector<Row> rows = {{path("missing/test.xml"), missing_folder}, {path("directory"), "Is a directory"}};
#ifdef _WIN32
    std::cout << "[  NOTE    ] the read-only folder row is POSIX's: a Windows folder has no such mode\n";
#else
    rows.push_back({path("read-only/test.xml"), "Permission denied"});
#endif
#ifndef _WIN32
    // Only an open tells whether a FIFO has a reader; the run must not wait for one.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    rows.push_back({path("fifo"), "No such device or address"});
#endif
    for (const Row& row : rows) {
        const auto run = run_demo({"passes_quietly"}, {{"XML_OUTPUT_FILE", row.xml},
                                                       {"TEST_INFRASTRUCTURE_FAILURE_FILE", path("infrastructure")}});
        const std::string message = "cannot write the file that XML_OUTPUT_FILE names (" + row.xml + "): " + row.error;
        EXPECT_EQ(run.exit_code, 101) << row.xml;
        EXPECT_EQ(run.out, "") << row.xml;  // no case ran
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(read(path("infrastructure")), message + "\n");
    }
    fs::permissions(path("read-only"), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(path("directory")));
}

// A FIFO with a reader is written in place, and the check at start does not
// end the reader's input early: it sees the whole document, then one end of
// file.
TEST_F(BazelFiles, XmlOutputFifoWithAReaderGetsTheWholeDocument) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs are POSIX's";
#else
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Non-blocking, so that opening waits for no writer; poll reports input
    // or an end of file only once a writer has come.
    const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::atomic<bool> run_over{false};
    std::string received;
    std::thread reading([&] {
        char buffer[4096];
        for (;;) {
            pollfd ready{reader, POLLIN, 0};
            if (::poll(&ready, 1, 50) == 0) {
                if (run_over) return;
                continue;
            }
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0) {
                received.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                return;  // the end of file: the writer closed
            }
        }
    });
    const auto run = run_demo({"passes_quietly", "passes_with_output"}, {{"XML_OUTPUT_FILE", path("fifo")}});
    run_over = true;
    reading.join();
    ::close(reader);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_TRUE(received.starts_with("<?xml")) << received;
    EXPECT_TRUE(received.ends_with("</testsuites>\n")) << received;
#endif
}

// The premature-exit file stays after every end that cuts the run short
// (a process that dies, fail-fast before the last case, an output whose
// reader went away), and goes after a deliberate one.
TEST_F(BazelFiles, PrematureExitFileRemainsWhenTheRunIsCutShort) {
    struct Row {
        const char* label;
        std::vector<std::string> args;
        EnvList env;
        selftest::ProgramInput input;
        bool kept;
    };
    const EnvList fail_fast = {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}};
    selftest::ProgramInput output_closed;
    output_closed.stdout_closed_after = "";
    const std::vector<Row> rows = {
        {"every case passed", {"passes_quietly"}, {}, {}, false},
        {"every case reported, one failed", {"fails_plain_check"}, {}, {}, false},
        {"command line refused", {"--frobnicate"}, {}, {}, false},
        {"listing", {"--list"}, {}, {}, false},
        {"fail-fast on the last case", {"fails_equality", "--test-threads=1"}, fail_fast, {}, false},
        {"fail-fast before the last case",
         {"fails_equality", "fails_plain_check", "--test-threads=1"},
         fail_fast,
         {},
         true},
        {"output reader gone", {"passes_quietly"}, {}, output_closed, true},
        {"process died", {"terminates"}, {}, {}, true},
    };
    for (const Row& row : rows) {
        EnvList env = row.env;
        env.emplace_back("TEST_PREMATURE_EXIT_FILE", path("premature"));
        const auto run = run_demo(row.args, env, row.input);
        EXPECT_EQ(fs::exists(path("premature")), row.kept) << row.label << ", status " << run.exit_code << "\n"
                                                           << run.out << run.err;
        fs::remove(path("premature"));
    }
}

// Bazel's --test_filter stands in for filters the command line lacks.
TEST(BazelProtocol, TestFilterAppliesWhenTheCommandLineHasNone) {
    const EnvList env = {{"TESTBRIDGE_TEST_ONLY", "passes"}};
    EXPECT_EQ(results(run_demo({}, env).out), (std::set<std::string>{"passes_quietly ok", "passes_with_output ok"}));
    EXPECT_EQ(results(run_demo({"fails_plain_check"}, env).out), (std::set<std::string>{"fails_plain_check FAILED"}));
}

// --test_runner_fail_fast behaves as --fail-fast, without the unstable gate.
TEST(BazelProtocol, RunnerFailFastStopsAfterTheFirstFailure) {
    const std::vector<std::string> args = {"fails_equality", "fails_plain_check", "--test-threads=1"};
    EXPECT_EQ(results(run_demo(args).out).size(), 2u);
    const auto run = run_demo(args, {{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(results(run.out), std::set<std::string>{"fails_equality FAILED"});
}

}  // namespace
