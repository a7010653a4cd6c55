// The suite executables end to end: the real suite against the stand-in, a
// build whose tool is missing, and the registry's source positions.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/file.hpp"
#include "selftests/suite/abort_text.hpp"
#include "selftests/suite/suite_process.hpp"
#include "selftests/support/lock_release.hpp"

namespace suite_tests {
namespace {

// Starts the built suite executables as child processes and judges them from outside: by exit
// code, by console report and by what remains in their temporary directory. Rows supply arguments
// and environment overrides to run_suite, and find_failure_record picks one case's message out of
// the report for exact comparison. The runs that are meant to execute cases get a fresh
// ScratchDirectory as their temporary directory, so that anything left in it was left by that run.
// Exit code 0 stands for a run in which all went well, 101 for failed cases or refused settings.
struct SuiteRunRow {
    std::string label;
    std::string program;
    std::vector<std::string> args;
    Environment environment;
};

class SuitePasses : public testing::TestWithParam<SuiteRunRow> {};

// All seven cases pass, and no sandbox is left in the temporary directory.
TEST_P(SuitePasses, AllSevenCasesAndNothingLeftBehind) {
    const SuiteRunRow& row = GetParam();
    const ScratchDirectory temp;
    // A copy, because the row is shared and constant while the scratch directory is new for this
    // run.
    Environment environment = row.environment;
    environment.push_back(temp.as_temp_directory());
    const ProgramRun run = run_suite(row.program, row.args, environment);

    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The zeros matter as much as the seven: a case that was ignored or filtered out would change
    // this line. It is searched for as a part of the output, so text after it may vary.
    EXPECT_NE(run.out.find("test result: ok. 7 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"),
              std::string::npos)
        << run.out;
    // Checked after the child has exited, while `temp` is still alive; its destructor would hide
    // any leftovers.
    EXPECT_TRUE(temp.entries().empty());
}

// The rows vary thread count, order, tool and time limit, and the outcome must be the same for
// all. Rows that pass `-Z unstable-options` also set TESTRUN_UNSTABLE to 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, SuitePasses,
    testing::Values(SuiteRunRow{"single_threaded", HOOK_CHAIN_PATH, {"--test-threads", "1"}, {}},
                    // Variables the launcher sets are replaced for the child, whatever
                    // the suite's own environment holds.
                    SuiteRunRow{"four_threads_with_stray_tool_variables",
                                HOOK_CHAIN_PATH,
                                {"--test-threads", "4"},
                                {{"ZINT_HOME", "/nonexistent/zint"}, {"VORN_SESSION_ID", "stray-session"}}},
                    SuiteRunRow{"shuffled",
                                HOOK_CHAIN_PATH,
                                {"-Z", "unstable-options", "--shuffle", "--test-threads", "4"},
                                {{"TESTRUN_UNSTABLE", "1"}}},
                    // The fault tool passes everything through when no fault is asked for.
                    SuiteRunRow{"fault_tool_without_fault", HOOK_CHAIN_FAULTY_PATH, {"--test-threads", "4"}, {}},
                    // The variable's tool is the one started (this build's own is missing).
                    SuiteRunRow{"tool_from_the_variable",
                                HOOK_CHAIN_MISSING_TOOL_PATH,
                                {"--test-threads", "4"},
                                {{"HOOK_CHAIN_VORN", STAND_IN_VORN_PATH}}},
                    SuiteRunRow{"within_a_time_limit",
                                HOOK_CHAIN_PATH,
                                {"--test-threads", "4"},
                                {{"HOOK_CHAIN_TOOL_TIMEOUT", "300"}}}),
    [](const testing::TestParamInfo<SuiteRunRow>& info) { return info.param.label; });

struct MissingToolRow {
    // Serves three times: as the `--exact` filter, as the key for finding the record and as the
    // suffix of the test name.
    std::string case_name;
    // The message up to the colon; the test appends the system's error text.
    std::string first_launch_message;
};

class MissingTool : public testing::TestWithParam<MissingToolRow> {};

// Each case fails at its first launch with that launch's spawn message.
TEST_P(MissingTool, CaseFailsAtItsFirstLaunch) {
    const MissingToolRow& row = GetParam();
    const ScratchDirectory temp;
    // Backtraces are turned off because find_failure_record strips no more than one closing `note:
    // ` line; longer trailing text would end up in the message.
    const ProgramRun run = run_suite(HOOK_CHAIN_MISSING_TOOL_PATH, {"--exact", row.case_name},
                                     {temp.as_temp_directory(), {"TESTRUN_BACKTRACE", "0"}});

    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    const auto record = find_failure_record(run.out, row.case_name);
    // Must stop here if there is no record, since the next line dereferences it.
    ASSERT_TRUE(record.has_value()) << run.out;
    EXPECT_EQ(record->message, row.first_launch_message + ": " + os_error_text(missing_folder_error));
    // The sandbox has to be removed when a case fails, not just when it passes.
    EXPECT_TRUE(temp.entries().empty());
}

// One row for each of the seven cases. The full chain begins with a delivery, so its text differs
// from those of the cases that begin with a hook.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingTool,
    testing::Values(MissingToolRow{"full_hook_chain_deliver_check_idle", "deliver failed"},
                    MissingToolRow{"hook_check_clears_idle_ready", "failed to spawn hook-check"},
                    MissingToolRow{"hook_check_drains_pending_message", "failed to spawn hook-check"},
                    MissingToolRow{"hook_check_no_messages_returns_empty", "failed to spawn hook-check"},
                    MissingToolRow{"hook_idle_leaves_messages_for_poll", "failed to spawn hook-idle"},
                    MissingToolRow{"hook_idle_sets_idle_ready", "failed to spawn hook-idle"},
                    MissingToolRow{"session_cache_populated_on_lookup", "failed to spawn hook-check"}),
    [](const testing::TestParamInfo<MissingToolRow>& info) { return info.param.case_name; });

// A missing tool named by the variable fails each case at its first launch,
// as a missing built-in one does; the transcript tells the run never started.
TEST(ToolFromTheVariable, MissingFailsTheCaseAtItsFirstLaunch) {
    const ScratchDirectory temp;
    // Kept apart from `temp`, which must be empty at the end although the transcript is written.
    const ScratchDirectory outputs;
    // The folder is missing as well as the program, which is the situation that
    // missing_folder_error describes.
    const std::string missing = (temp.path() / "no-such-directory" / "vorn").string();
    const ProgramRun run = run_suite(HOOK_CHAIN_PATH, {"--exact", "hook_idle_sets_idle_ready"},
                                     {{"TMPDIR", temp.path().string()},
                                      {"TESTRUN_BACKTRACE", "0"},
                                      {"HOOK_CHAIN_VORN", missing},
                                      {"TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().string()}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    const auto record = find_failure_record(run.out, "hook_idle_sets_idle_ready");
    ASSERT_TRUE(record.has_value()) << run.out;
    EXPECT_EQ(record->message, "failed to spawn hook-idle: " + os_error_text(missing_folder_error));
    EXPECT_TRUE(temp.entries().empty());
    std::string transcript;
    // The result converts to false when the read succeeds, hence ASSERT_FALSE.
    ASSERT_FALSE(platform::read_whole_file(outputs.path() / "hook_idle_sets_idle_ready.transcript.txt", transcript));
    EXPECT_NE(transcript.find("ended: not started: " + os_error_text(missing_folder_error) + "\n"), std::string::npos)
        << transcript;
}

struct UnusableVariableRow {
    std::string label;
    Environment environment;
    // Looked for inside standard error, not compared with all of it.
    std::string message;
};

class UnusableVariable : public testing::TestWithParam<UnusableVariableRow> {};

#ifdef _WIN32
constexpr const char* missing_keep_folder = "C:\\no-such-hook-chain-folder";
#else
// Absolute, so the setting is refused because the folder does not exist and not because of the
// form of the path.
constexpr const char* missing_keep_folder = "/no-such-hook-chain-folder";
#endif

// The run ends before any case, with the message on standard error.
TEST_P(UnusableVariable, EndsTheRunBeforeAnyCase) {
    const UnusableVariableRow& row = GetParam();
    const ScratchDirectory temp;
    Environment environment = row.environment;
    environment.emplace_back("TMPDIR", temp.path().string());
    // No filter is passed, so if the setting were accepted, all the cases would run and print
    // their report.
    const ProgramRun run = run_suite(HOOK_CHAIN_PATH, {}, environment);
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    // Even the opening of a report would show up here; an empty output means the settings were
    // checked before the run began.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_TRUE(temp.entries().empty());
}

// Number rows show that the value is judged as a whole: `2s` begins with a valid number and `0.5`
// is positive, yet both are refused. The keep-folder rows cover a relative path, a missing one and
// one that exists but is a file.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableVariable,
    testing::Values(UnusableVariableRow{"relative_tool",
                                        {{"HOOK_CHAIN_VORN", "bin/vorn"}},
                                        "HOOK_CHAIN_VORN is `bin/vorn`, should be an absolute path."},
                    UnusableVariableRow{"zero_time_limit",
                                        {{"HOOK_CHAIN_TOOL_TIMEOUT", "0"}},
                                        "HOOK_CHAIN_TOOL_TIMEOUT is `0`, should be a positive number of seconds."},
                    UnusableVariableRow{"time_limit_with_unit",
                                        {{"HOOK_CHAIN_TOOL_TIMEOUT", "2s"}},
                                        "HOOK_CHAIN_TOOL_TIMEOUT is `2s`, should be a positive number of seconds."},
                    UnusableVariableRow{"relative_keep_folder",
                                        {{"HOOK_CHAIN_KEEP_FAILED", "kept"}},
                                        "HOOK_CHAIN_KEEP_FAILED is `kept`, should be the absolute path of an "
                                        "existing directory."},
                    UnusableVariableRow{"missing_keep_folder",
                                        {{"HOOK_CHAIN_KEEP_FAILED", missing_keep_folder}},
                                        std::string("HOOK_CHAIN_KEEP_FAILED is `") + missing_keep_folder +
                                            "`, should be the absolute path of an existing directory."},
                    UnusableVariableRow{"keep_folder_a_file",
                                        {{"HOOK_CHAIN_KEEP_FAILED", HOOK_CHAIN_SOURCE_ROOT "/README.md"}},
                                        "HOOK_CHAIN_KEEP_FAILED is `" HOOK_CHAIN_SOURCE_ROOT
                                        "/README.md`, should be the absolute path of an existing directory."},
                    UnusableVariableRow{"fractional_output_limit",
                                        {{"HOOK_CHAIN_OUTPUT_LIMIT", "0.5"}},
                                        "HOOK_CHAIN_OUTPUT_LIMIT is `0.5`, should be a positive whole number of MiB."}),
    [](const testing::TestParamInfo<UnusableVariableRow>& info) { return info.param.label; });

// The parameter is the number of test threads, kept as text because it is passed on as a
// command-line argument.
class StalledTool : public testing::TestWithParam<std::string> {};

// The limit: short, yet far above a tool's normal run. Under Wine, seven
// programs starting at once on a busy machine take some seconds.
#ifdef _WIN32
const std::string stall_limit = "10";
#else
// Text, because it goes into the environment and into the expected message as it stands; the
// arithmetic below converts it with stod.
const std::string stall_limit = "2";
#endif

// Under a short limit every hook-check of the stalling tool is ended with what
// it started: exactly the cases that run hook-check fail, each with the
// limit's own message, the others pass, and nothing is left behind.
TEST_P(StalledTool, EndedAtTheTimeLimitFailingOnlyItsCases) {
    const ScratchDirectory temp;
    // Receives one file per stalled tool, named by process id. It is separate from `temp`, which
    // must end up empty.
    const ScratchDirectory stalls;
    const ProgramRun run = run_suite(HOOK_CHAIN_FAULTY_PATH, {"--test-threads", GetParam()},
                                     {{"TMPDIR", temp.path().string()},
                                      {"TESTRUN_BACKTRACE", "0"},
                                      {"VORN_FAULT", "check-stall"},
                                      {"FAULTY_VORN_STALL_DIR", stalls.path().string()},
                                      {"HOOK_CHAIN_TOOL_TIMEOUT", stall_limit}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_NE(run.out.find("test result: FAILED. 2 passed; 5 failed;"), std::string::npos) << run.out;
    for (const char* name :
         {"full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready", "hook_check_drains_pending_message",
          "hook_check_no_messages_returns_empty", "session_cache_populated_on_lookup"}) {
        SCOPED_TRACE(name);
        // find_failure_record reads up to the closing `failures:` title, so the message of an
        // early record also contains the records after it.
        const auto record = find_failure_record(run.out, name);
        ASSERT_TRUE(record.has_value()) << run.out;
        // The records follow one another in the report: compare the first line.
        EXPECT_EQ(record->message.substr(0, record->message.find('\n')),
                  "hook-check did not finish within " + stall_limit + " s: (nothing printed)");
        // Then how long the tool had run: here it got going, so about the limit.
        const std::size_t running_at = record->message.find("\n(running for ");
        ASSERT_NE(running_at, std::string::npos) << record->message;
        // 14 is the length of the marker just found: the line break plus the 13 characters of
        // `(running for `.
        const std::string running = record->message.substr(running_at + 14);
        // The text may run on into later records, so the ending seen here can belong to the last
        // of them. stod below takes the number right after this case's own marker and stops at the
        // space.
        ASSERT_TRUE(running.ends_with(" s since it started)")) << record->message;
        const double seconds = std::stod(running);
        // With a limit of 2 the accepted range is from 1 up to, but not including, 62 seconds;
        // with 10 it is from 5 to 70. The upper margin is wide so that a slow machine does not
        // fail the test.
        EXPECT_GE(seconds, std::stod(stall_limit) * 0.5) << record->message;
        EXPECT_LT(seconds, std::stod(stall_limit) + 60) << record->message;
    }
    // These two cases run hook-idle and not hook-check, so the fault never reaches them.
    for (const char* name : {"hook_idle_leaves_messages_for_poll", "hook_idle_sets_idle_ready"}) {
        EXPECT_NE(run.out.find(std::string("test ") + name + " ... ok"), std::string::npos) << run.out;
    }
    // Five failed cases and five files: each case had started hook-check once when the limit ended
    // it.
    EXPECT_EQ(stalls.entries().size(), 5u);
    // Each stalled tool holds the lock of its file while it lives.
    for (const std::string& pid : stalls.entries()) {
        // A tool that outlived its case would still hold its lock, which tells more than the exit
        // code of the suite can.
        EXPECT_TRUE(selftest::lock_released(stalls.path() / pid)) << "tool " << pid << " still runs";
    }
    EXPECT_EQ(temp.entries_but_sanitizer_files(), std::vector<std::string>{});
}

// With one thread the limits run out one after another, about ten seconds in all at a limit of 2;
// with seven threads all the cases can stall side by side.
INSTANTIATE_TEST_SUITE_P(Threads, StalledTool, testing::Values("1", "7"));

std::vector<std::string> source_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// The listing's source positions point at each case's name in the source.
// Cases abandoned by --fail-fast never unwind; their sandboxes are removed
// all the same before the process ends.
TEST(FailFast, AbandonedCasesLeaveNothingBehind) {
    const ScratchDirectory temp;
    // Seven threads let all seven cases be under way together, so that some are still stalled when
    // the first failure ends the run.
    const ProgramRun run = run_suite(
        HOOK_CHAIN_FAULTY_PATH, {"-Z", "unstable-options", "--fail-fast", "--test-threads", "7"},
        {temp.as_temp_directory(), {"TESTRUN_UNSTABLE", "1"}, {"VORN_FAULT", "check-fail-empty-agent-stall-others"}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_NE(run.out.find("test hook_check_no_messages_returns_empty ... FAILED"), std::string::npos) << run.out;
    // The stalled hook-check cases were abandoned, not reported.
    EXPECT_EQ(run.out.find("test session_cache_populated_on_lookup"), std::string::npos) << run.out;
    EXPECT_EQ(temp.entries_but_sanitizer_files(), std::vector<std::string>{});
}

TEST(Registry, SourcePositionsPointAtTheCaseNames) {
    const ProgramRun run = run_suite(HOOK_CHAIN_PATH, {"--list", "--format", "json", "-Z", "unstable-options"},
                                     {{"TESTRUN_UNSTABLE", "1"}});
    // ASSERT, because the output of a failed run may not be JSON and parse would then throw.
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<std::string> lines = source_lines(HOOK_CHAIN_SOURCE_ROOT "/tests/hook_chain.cpp");
    ASSERT_FALSE(lines.empty());

    std::vector<std::string> names;
    std::istringstream events(run.out);
    for (std::string line; std::getline(events, line);) {
        // parse throws on empty text, so blank lines are passed over first.
        if (line.empty()) continue;
        const auto event = nlohmann::json::parse(line);
        // value() with a default also skips objects that have no `event` key, where at() would
        // throw.
        if (event.value("event", "") != "discovered") continue;
        const std::string name = event.at("name");
        // Recorded before the checks, so that the final list shows what was discovered up to a
        // failing assertion.
        names.push_back(name);
        SCOPED_TRACE(name);
        EXPECT_EQ(event.at("source_path"), "tests/hook_chain.cpp");
        const unsigned start_line = event.at("start_line");
        const unsigned start_col = event.at("start_col");
        EXPECT_EQ(event.at("end_line"), start_line);
        // The end column is one past the last character: a name of 25 characters that starts in
        // column 6 ends in column 31.
        EXPECT_EQ(event.at("end_col"), start_col + name.size());
        // Positions count from 1 and are unsigned. A 0 would wrap round to a huge value when 1 is
        // subtracted below, so both bounds are asserted before indexing.
        ASSERT_GE(start_line, 1u);
        ASSERT_LE(start_line, lines.size());
        ASSERT_GE(start_col, 1u);
        // Taking two characters more than the name makes the parentheses part of the match, so a
        // longer identifier that merely begins with the name is not accepted.
        EXPECT_EQ(lines[start_line - 1].substr(start_col - 1, name.size() + 2), name + "()");
    }
    // A vector comparison, so the listing must give these seven names in this alphabetical order,
    // with none missing or repeated.
    EXPECT_EQ(names,
              (std::vector<std::string>{"full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready",
                                        "hook_check_drains_pending_message", "hook_check_no_messages_returns_empty",
                                        "hook_idle_leaves_messages_for_poll", "hook_idle_sets_idle_ready",
                                        "session_cache_populated_on_lookup"}));
}

}  // namespace
}  // namespace suite_tests
