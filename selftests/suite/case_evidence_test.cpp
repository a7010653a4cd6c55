// What a failed or interrupted case leaves: the transcript of its tool runs
// under TEST_UNDECLARED_OUTPUTS_DIR and, with HOOK_CHAIN_KEEP_FAILED, its
// sandbox home beside it; passing cases leave nothing. (Interrupted cases
// are in early_stop_test.sh, which sends the signals.)
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "selftests/suite/suite_process.hpp"
#include "selftests/support/file_contents.hpp"

namespace suite_tests {
namespace {

namespace fs = std::filesystem;

// check-exit-3 fails every hook-check: these five cases fail, the two
// hook-idle ones pass.
const std::vector<std::string> hook_check_cases = {"full_hook_chain_deliver_check_idle", "hook_check_clears_idle_ready",
                                                   "hook_check_drains_pending_message",
                                                   "hook_check_no_messages_returns_empty",
                                                   "session_cache_populated_on_lookup"};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> transcript_names(const std::vector<std::string>& cases) {
    std::vector<std::string> names;
    for (const std::string& name : cases) names.push_back(name + ".transcript.txt");
    return names;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Five cases fail: each home is kept under the folder with its transcript,
// each transcript also lands in Bazel's outputs, one line each on standard
// error names them; the passing cases' homes are removed.
TEST(CaseEvidence, FailedCasesKeepHomeAndTranscriptPassingOnesNothing) {
    const ScratchDirectory temp;
    const ScratchDirectory keep;
    const ScratchDirectory outputs;
    const ProgramRun run = run_suite(HOOK_CHAIN_FAULTY_PATH, {"--test-threads", "4"},
                                     {temp.as_temp_directory(),
                                      {"VORN_FAULT", "check-exit-3"},
                                      {"HOOK_CHAIN_KEEP_FAILED", keep.path().string()},
                                      {"TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().string()}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_TRUE(temp.entries().empty());

    std::vector<std::string> expected = hook_check_cases;
    for (const std::string& name : transcript_names(hook_check_cases)) expected.push_back(name);
    EXPECT_EQ(sorted(keep.entries()), sorted(expected));
    EXPECT_EQ(sorted(outputs.entries()), sorted(transcript_names(hook_check_cases)));
    for (const std::string& name : hook_check_cases) {
        SCOPED_TRACE(name);
        const fs::path home = keep.path() / name;
        EXPECT_TRUE(fs::is_regular_file(home / ".claude" / "settings.json"));
        const fs::path transcript = keep.path() / (name + ".transcript.txt");
        EXPECT_TRUE(contains(run.err, "kept: " + name + ": sandbox home at \"" + home.string() +
                                          "\", transcript at \"" + transcript.string() + "\"\n"))
            << run.err;
        EXPECT_EQ(selftest::read_file(transcript), selftest::read_file(outputs.path() / (name + ".transcript.txt")));
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;

    // One run: what it was given, how it ended, what it printed.
    const std::string one = selftest::read_file(keep.path() / "hook_check_clears_idle_ready.transcript.txt");
    const std::string head =
        "case hook_check_clears_idle_ready: failed, 1 tool run\n\n== run 1: hook-check\n"
        "variables set:\n  HOME=" +
        temp.path().string();
    EXPECT_TRUE(one.starts_with(head)) << one;
    for (const char* part : {"  VORN_SESSION_ID=test-session-idle-003\n",
                             "input: 38 bytes\n  | {\"session_id\":\"test-session-idle-003\"}\n",
                             "ended: exit code 3\nduration: ", "standard output: 0 bytes\nstandard error: 0 bytes\n"}) {
        EXPECT_TRUE(contains(one, part)) << part << " in\n" << one;
    }
    // Two runs in order, the first passing its output on to the second.
    const std::string two = selftest::read_file(keep.path() / "full_hook_chain_deliver_check_idle.transcript.txt");
    const std::size_t deliver = two.find("== run 1: deliver chain-agent test-sender\n");
    const std::size_t check = two.find("== run 2: hook-check\n");
    ASSERT_NE(deliver, std::string::npos) << two;
    ASSERT_NE(check, std::string::npos) << two;
    EXPECT_LT(deliver, check);
    EXPECT_TRUE(contains(two.substr(deliver, check - deliver), "  | Chain test message\nended: exit code 0\n")) << two;
    EXPECT_TRUE(contains(two.substr(check), "ended: exit code 3\n")) << two;
    EXPECT_TRUE(contains(two.substr(check), "standard output: 178 bytes\n  | {\"hookSpecificOutput\"")) << two;
}

// A run that passes leaves no evidence anywhere, asked for or not.
TEST(CaseEvidence, PassingRunLeavesNothing) {
    const ScratchDirectory temp;
    const ScratchDirectory keep;
    const ScratchDirectory outputs;
    const ProgramRun run = run_suite(HOOK_CHAIN_PATH, {"--test-threads", "4"},
                                     {temp.as_temp_directory(),
                                      {"HOOK_CHAIN_KEEP_FAILED", keep.path().string()},
                                      {"TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().string()}});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(temp.entries().empty());
    EXPECT_TRUE(keep.entries().empty());
    EXPECT_TRUE(outputs.entries().empty());
}

struct EndingRow {
    std::string label;
    std::string fault;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> parts;  // each in the transcript
};

class HowTheToolEnded : public testing::TestWithParam<EndingRow> {};

// A process killed from outside: Windows tells an exit code alone.
#ifdef _WIN32
constexpr const char* killed_ending = "ended: exit code 1\n";
#else
constexpr const char* killed_ending = "ended: ended by signal SIGKILL (exit code 137)\n";
#endif

// The transcript tells how the tool ended, and bounds what it printed as
// failure messages do.
TEST_P(HowTheToolEnded, IsInTheTranscript) {
    const EndingRow& row = GetParam();
    const ScratchDirectory temp;
    const ScratchDirectory outputs;
    Environment environment = {temp.as_temp_directory(),
                               {"VORN_FAULT", row.fault},
                               {"TEST_UNDECLARED_OUTPUTS_DIR", outputs.path().string()}};
    environment.insert(environment.end(), row.environment.begin(), row.environment.end());
    const ProgramRun run = run_suite(HOOK_CHAIN_FAULTY_PATH, {"--exact", "hook_check_clears_idle_ready"}, environment);
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    ASSERT_EQ(outputs.entries(), std::vector<std::string>{"hook_check_clears_idle_ready.transcript.txt"});
    const std::string transcript = selftest::read_file(outputs.path() / "hook_check_clears_idle_ready.transcript.txt");
    for (const std::string& part : row.parts) EXPECT_TRUE(contains(transcript, part)) << part << " in\n" << transcript;
    EXPECT_LT(transcript.size(), std::size_t{200'000});
    EXPECT_TRUE(temp.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HowTheToolEnded,
    testing::Values(EndingRow{"killed", "check-killed", {}, {killed_ending}},
                    // The code a kill reads as, given by the tool itself: no signal.
                    EndingRow{"exited_with_the_code_of_a_kill", "check-exit-137", {}, {"ended: exit code 137\n"}},
                    EndingRow{"time_limit",
                              "check-print-then-stall",
                              {{"HOOK_CHAIN_TOOL_TIMEOUT", "2"}},
                              {"ended: ended at the time limit of 2 s\n", "  | printed before the stall\n",
                               "  | warned before the stall\n"}},
                    EndingRow{"output_past_the_limit",
                              "check-print-5mb",
                              {},
                              {"standard output: 4194304 bytes\n  | firstooo", "  | [... 4128768 bytes left out ...]\n",
                               "standard error: 3145728 bytes\n  | eee", "  | [... 3080192 bytes left out ...]\n"}}),
    [](const testing::TestParamInfo<EndingRow>& info) { return info.param.label; });

// What is in the folder already stays as it is: the evidence takes the
// first free name of NAME, NAME.2, NAME.3 ... for home and transcript both.
TEST(KeepFailed, NeverReplacesWhatIsThere) {
    const ScratchDirectory temp;
    const ScratchDirectory keep;
    const fs::path theirs = keep.path() / "hook_check_clears_idle_ready";
    ASSERT_FALSE(platform::create_directories(theirs));
    ASSERT_FALSE(platform::write_whole_file(theirs / "mine.txt", "mine"));
    ASSERT_FALSE(platform::write_whole_file(keep.path() / "hook_check_clears_idle_ready.2.transcript.txt", "mine"));

    const ProgramRun run = run_suite(HOOK_CHAIN_FAULTY_PATH, {"--exact", "hook_check_clears_idle_ready"},
                                     {temp.as_temp_directory(),
                                      {"VORN_FAULT", "check-exit-3"},
                                      {"HOOK_CHAIN_KEEP_FAILED", keep.path().string()}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_TRUE(temp.entries().empty());
    EXPECT_EQ(sorted(keep.entries()),
              sorted({"hook_check_clears_idle_ready", "hook_check_clears_idle_ready.2.transcript.txt",
                      "hook_check_clears_idle_ready.3", "hook_check_clears_idle_ready.3.transcript.txt"}));
    std::vector<platform::DirectoryEntry> entries;
    ASSERT_FALSE(platform::list_directory(theirs, entries));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(selftest::read_file(theirs / "mine.txt"), "mine");
    EXPECT_EQ(selftest::read_file(keep.path() / "hook_check_clears_idle_ready.2.transcript.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(keep.path() / "hook_check_clears_idle_ready.3" / ".claude"));
    EXPECT_TRUE(contains(run.err, "sandbox home at \"" + (keep.path() / "hook_check_clears_idle_ready.3").string()))
        << run.err;
}

#ifndef _WIN32
// The device a path lies on; nothing when it cannot be told.
std::optional<dev_t> device_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status.st_dev;
}
#endif

// A home is renamed, never copied: on another file system it stays where
// it was, whole, named in a warning and in the line at the end; the
// transcript is kept all the same.
TEST(KeepFailed, OnAnotherFileSystemTheHomeStaysWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a second file system mounted at a known place (/dev/shm on Linux)";
#else
    const ScratchDirectory keep;
    const std::optional<dev_t> shm = device_of("/dev/shm");
    if (!shm || shm == device_of(keep.path())) GTEST_SKIP() << "/dev/shm is not another file system here";
    const fs::path temp = "/dev/shm/hook_chain-evidence-" + std::to_string(::getpid());
    ASSERT_FALSE(platform::make_directory_exclusive(temp));
    const ProgramRun run = run_suite(HOOK_CHAIN_FAULTY_PATH, {"--exact", "hook_check_clears_idle_ready"},
                                     {{"TMPDIR", temp.string()},
                                      {"VORN_FAULT", "check-exit-3"},
                                      {"HOOK_CHAIN_KEEP_FAILED", keep.path().string()}});
    std::vector<platform::DirectoryEntry> left;
    ASSERT_FALSE(platform::list_directory(temp, left));
    const bool home_whole = left.size() == 1 && fs::is_regular_file(temp / left[0].name / ".claude" / "settings.json");
    const std::string home = left.size() == 1 ? (temp / left[0].name).string() : std::string();
    EXPECT_TRUE(platform::remove_tree(temp).empty());

    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_TRUE(home_whole);
    EXPECT_EQ(keep.entries(), std::vector<std::string>{"hook_check_clears_idle_ready.transcript.txt"});
    EXPECT_TRUE(contains(run.err, "warning: sandbox home of hook_check_clears_idle_ready not moved to \"" +
                                      (keep.path() / "hook_check_clears_idle_ready").string() +
                                      "\": it is on another file system; it stays at path \"" + home + "\"\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "kept: hook_check_clears_idle_ready: sandbox home at \"" + home + "\", transcript"))
        << run.err;
#endif
}

}  // namespace
}  // namespace suite_tests
