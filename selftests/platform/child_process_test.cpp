#include "platform/child_process.hpp"
#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "platform/child_containment.hpp"
#include "selftests/support/child_steps.hpp"
#include "selftests/support/lock_release.hpp"
#include "selftests/support/scratch_directory.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using platform::ChildProcess;
using platform::SpawnRequest;

// The helper program (child_helper.cpp) doing `args`.
SpawnRequest helper(std::vector<std::string> args) { return {CHILD_HELPER_PATH, std::move(args), {}}; }

// How a parent sees a killed child (platform::kill_current_process, or
// ChildProcess::end_tree).
#ifdef _WIN32
constexpr std::int32_t killed_status = 1;
#else
constexpr std::int32_t killed_status = 128 + 9;
#endif

void set_parent_env(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

void unset_parent_env(const char* name) {
#ifdef _WIN32
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

struct Finished {
    platform::ChildOutput output;
    std::int32_t exit_code;
};

Finished run(const SpawnRequest& request, std::string_view input = {}) {
    ChildProcess child = selftest::start_child(request);
    selftest::write_input(child, input);
    child.close_stdin();
    platform::ChildOutput output = selftest::read_outputs(child);
    return {std::move(output), selftest::wait_for_exit(child)};
}

// Sets variables in this process for one test and restores them afterwards.
class ParentEnvironment : public ::testing::Test {
  protected:
    void TearDown() override {
        unset_parent_env("PLATFORM_TEST_REPLACED");
        unset_parent_env("PLATFORM_TEST_INHERITED");
        unset_parent_env("PLATFORM_TEST_ADDED");
    }
};

TEST_F(ParentEnvironment, OverridesReachTheChildAloneAndTheRestIsInherited) {
    set_parent_env("PLATFORM_TEST_REPLACED", "parent value");
    set_parent_env("PLATFORM_TEST_INHERITED", "kept value");
    SpawnRequest request = helper({"env", "PLATFORM_TEST_REPLACED", "PLATFORM_TEST_INHERITED", "PLATFORM_TEST_ADDED"});
    request.env_overrides = {{"PLATFORM_TEST_REPLACED", "child=value"}, {"PLATFORM_TEST_ADDED", "added value"}};

    const Finished finished = run(request);

    EXPECT_EQ(finished.output.out, "child=value|kept value|added value");
    EXPECT_EQ(finished.exit_code, 0);
    EXPECT_EQ(platform::get_env("PLATFORM_TEST_REPLACED"), "parent value");
    EXPECT_EQ(platform::get_env("PLATFORM_TEST_ADDED"), std::nullopt);
}

TEST(ChildProcess, StdinPayloadArrivesExactlyFollowedByEndOfInput) {
    std::string payload;
    for (int round = 0; round < 16; ++round) {
        for (int byte = 0; byte < 256; ++byte) payload += static_cast<char>(byte);
    }
    payload += "no line break at the end";

    // `cat` ends only once it sees end of input.
    const Finished finished = run(helper({"cat"}), payload);

    EXPECT_EQ(finished.output.out, payload);
    EXPECT_EQ(finished.output.err, "");
    EXPECT_EQ(finished.exit_code, 0);
}

// Several MiB on each pipe, in both orders: reading one pipe to its end before
// the other would leave the child blocked on the full one.
struct OutputOrder {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const OutputOrder& order, std::ostream* out) { *out << order.name; }

class BothPipesDrained : public ::testing::TestWithParam<OutputOrder> {};

TEST_P(BothPipesDrained, LargeOutputOnBothStreamsCompletes) {
    constexpr std::size_t size = 5'000'000;
    const Finished finished = run(helper(GetParam().args));

    EXPECT_EQ(finished.exit_code, 0);
    ASSERT_EQ(finished.output.out.size(), size);
    ASSERT_EQ(finished.output.err.size(), size);
    EXPECT_EQ(finished.output.out, std::string(size, 'o'));
    EXPECT_EQ(finished.output.err, std::string(size, 'e'));
}

INSTANTIATE_TEST_SUITE_P(
    ChildProcess, BothPipesDrained,
    ::testing::Values(OutputOrder{"StdoutFirst", {"write", "out", "5000000", "o", "err", "5000000", "e"}},
                      OutputOrder{"StderrFirst", {"write", "err", "5000000", "e", "out", "5000000", "o"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    std::int32_t expected;
};

void PrintTo(const ExitCase& exit_case, std::ostream* out) { *out << exit_case.name; }

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, ReportsTheChildsStatus) { EXPECT_EQ(run(helper(GetParam().args)).exit_code, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(ChildProcess, ExitCodes,
                         ::testing::Values(ExitCase{"Zero", {"exit", "0"}, 0}, ExitCase{"Three", {"exit", "3"}, 3},
                                           ExitCase{"TwoHundredFiftyFive", {"exit", "255"}, 255},
                                           ExitCase{"Killed", {"kill"}, killed_status}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal other than SIGKILL shows as 128 plus its number, as a shell shows it.
TEST(ChildProcess, KilledBySigtermGivesOneHundredTwentyEightPlusFifteen) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals; a killed child is the Killed row of ExitCodes";
#else
    EXPECT_EQ(run({"/bin/sh", {"-c", "kill -TERM $$"}, {}}).exit_code, 128 + 15);
#endif
}

TEST(ChildProcess, WaitingTwiceGivesTheSameCodeAndAMovedChildKeepsWorking) {
    ChildProcess original = selftest::start_child(helper({"exit", "7"}));
    ChildProcess moved(std::move(original));
    moved.close_stdin();
    selftest::read_outputs(moved);
    EXPECT_EQ(selftest::wait_for_exit(moved), 7);
    EXPECT_EQ(selftest::wait_for_exit(moved), 7);
}

TEST(ChildProcess, MissingProgramFailsToSpawn) {
    std::error_code error;
    const ChildProcess child = ChildProcess::spawn({"/nonexistent/platform-test-program", {}, {}}, error);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
    EXPECT_FALSE(child.started());
}

TEST(ChildProcess, ProgramThatIsNotExecutableFailsToSpawn) {
    const selftest::ScratchDirectory directory("platform-test");
    const std::filesystem::path script = directory.path() / "not-executable";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";

    std::error_code error;
    const ChildProcess child = ChildProcess::spawn({script, {}, {}}, error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(child.started());
}

// Input the child never read, far more than a pipe holds: handing it over
// neither blocks nor fails (no broken pipe, no signal), and once the child
// has ended all of it is counted as unread. A child that read everything
// leaves nothing.
TEST(ChildProcess, InputTheChildNeverReadIsCountedNotAWriteError) {
    const std::string payload(8 << 20, 'x');
    ChildProcess ignoring = selftest::start_child(helper({"exit", "0"}));
    selftest::write_input(ignoring, payload);
    ignoring.close_stdin();
    EXPECT_EQ(selftest::read_outputs(ignoring).out, "");
    EXPECT_EQ(selftest::wait_for_exit(ignoring), 0);
    EXPECT_EQ(selftest::unread_input_of(ignoring), payload.size());

    ChildProcess reading = selftest::start_child(helper({"cat"}));
    selftest::write_input(reading, payload);
    reading.close_stdin();
    EXPECT_EQ(selftest::read_outputs(reading).out.size(), payload.size());
    EXPECT_EQ(selftest::wait_for_exit(reading), 0);
    EXPECT_EQ(selftest::unread_input_of(reading), 0u);
}

// Until the child has ended nobody can tell what it will still read: the
// count is an error then, returned, and given once the child is waited for.
TEST(ChildProcess, UnreadInputIsAnErrorUntilTheChildIsWaitedFor) {
    ChildProcess child = selftest::start_child(helper({"cat"}));
    selftest::write_input(child, "abc");
    std::uint64_t unread = 0;
    EXPECT_TRUE(child.unread_input(unread));
    EXPECT_EQ(selftest::read_outputs(child).out, "abc");
    EXPECT_EQ(selftest::wait_for_exit(child), 0);
    EXPECT_EQ(child.unread_input(unread), std::error_code());
    EXPECT_EQ(unread, 0u);
}

// Past the limit a stream is still read to its end (the child never blocks)
// and counted, but not kept; with a deadline as without one.
TEST(ChildProcess, OutputsAreKeptUpToTheLimitAndCountedWhole) {
    const std::optional<platform::Deadline> deadlines[] = {std::nullopt,
                                                           std::chrono::steady_clock::now() + std::chrono::hours(1)};
    for (const std::optional<platform::Deadline>& deadline : deadlines) {
        ChildProcess child = selftest::start_child(helper({"write", "out", "1048576", "a", "err", "10", "e"}));
        const platform::ChildOutput output = selftest::read_outputs(child, deadline, 1000);
        EXPECT_EQ(output.out, std::string(1000, 'a'));
        EXPECT_EQ(output.out_size, 1048576u);
        EXPECT_EQ(output.err, "eeeeeeeeee");
        EXPECT_EQ(output.err_size, 10u);
        EXPECT_EQ(selftest::wait_for_exit(child), 0);
    }
}

// The child's write to standard output failed for want of a reader, as
// child_helper reports it, and it wrote nothing there after.
void expect_stdout_write_failed(ChildProcess& child) {
    const platform::ChildOutput rest = selftest::read_outputs(child);
    EXPECT_EQ(rest.out, "");
    EXPECT_EQ(rest.err, "broken pipe\n");
    EXPECT_EQ(selftest::wait_for_exit(child), 124);
}

TEST(ChildProcess, StdoutWithoutReaderFailsTheChildsFirstWrite) {
    SpawnRequest request = helper({"write", "out", "1", "x", "err", "1", "e"});
    request.stdout_unread = true;
    ChildProcess child = selftest::start_child(request);
    expect_stdout_write_failed(child);
}

// Standard output read up to a text, then closed: what came holds the text,
// and the child's later writes, far more than a pipe holds, fail.
TEST(ChildProcess, StdoutReadUntilATextThenClosed) {
    ChildProcess child = selftest::start_child(helper({"write", "out", "3", "a", "out", "1048576", "b"}));
    const std::string got = selftest::read_stdout_until(child, "aaab");
    EXPECT_TRUE(got.starts_with("aaab")) << got.substr(0, 10);
    child.close_stdout();
    expect_stdout_write_failed(child);
}

TEST(ChildProcess, StdoutReadUntilATextThatNeverComesGivesAllToItsEnd) {
    ChildProcess child = selftest::start_child(helper({"write", "out", "5", "a", "err", "2", "e"}));
    EXPECT_EQ(selftest::read_stdout_until(child, "b"), "aaaaa");
    EXPECT_EQ(selftest::read_outputs(child).err, "ee");
    EXPECT_EQ(selftest::wait_for_exit(child), 0);
}

// A contained child is ended together with what it started.
TEST(ChildProcessDeadline, EndingTheTreeEndsWhatTheChildStarted) {
    platform::contain_child_processes();
    const selftest::ScratchDirectory directory("platform-tree");
    const std::filesystem::path lock = directory.path() / "grandchild.lock";

    ChildProcess child = selftest::start_child(helper({"tree", lock.string()}));
    // The child closes its outputs once the grandchild holds the lock.
    const platform::ChildOutput output =
        selftest::read_outputs(child, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(output.out, "started\n");
    EXPECT_TRUE(selftest::lock_held_elsewhere(lock));

    child.end_tree();
    EXPECT_EQ(selftest::wait_for_exit(child), killed_status);
    EXPECT_TRUE(selftest::lock_released(lock)) << "the grandchild still runs";
    // Nothing holds a file in it any more (Windows removes no open file).
    EXPECT_TRUE(platform::remove_tree(directory.path()).empty());
}

// Reading gives up at the deadline with what had come.
TEST(ChildProcessDeadline, ReadingGivesUpAtTheDeadline) {
    ChildProcess child = selftest::start_child(helper({"sleep"}));
    const platform::ChildOutput output =
        selftest::read_outputs(child, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_FALSE(output.complete);
    child.end_tree();
    EXPECT_EQ(selftest::wait_for_exit(child), killed_status);
}

// A child that has closed its outputs but does not end is caught by the
// deadline of the wait.
TEST(ChildProcessDeadline, WaitGivesUpAtTheDeadline) {
    ChildProcess child = selftest::start_child(helper({"bye-then-sleep"}));
    const platform::ChildOutput output =
        selftest::read_outputs(child, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(output.complete);
    EXPECT_EQ(output.out, "bye\n");
    EXPECT_EQ(selftest::wait_for_exit_until(child, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)),
              std::nullopt);
    child.end_tree();
    EXPECT_EQ(selftest::wait_for_exit(child), killed_status);
    // Once waited for, ending it again touches nothing.
    child.end_tree();
    EXPECT_EQ(selftest::wait_for_exit_until(child, std::chrono::steady_clock::now()), killed_status);
}

// What a child leaves running is ended once it has exited and a short grace
// has passed, and reported: pipes it held reach their end meanwhile.
struct LeftoverCase {
    const char* name;
    const char* shell_script;
    std::int32_t exit_code;
    std::vector<bool> held_output;  // per leftover, in order of process id
};

void PrintTo(const LeftoverCase& leftover_case, std::ostream* out) { *out << leftover_case.name; }

class Leftovers : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, AreEndedAndReportedInOrder) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the children are shell scripts";
#endif
    const LeftoverCase& leftover_case = GetParam();
    ChildProcess child = selftest::start_child({"/bin/sh", {"-c", leftover_case.shell_script}, {}});
    const platform::ChildOutput output =
        selftest::read_outputs(child, std::chrono::steady_clock::now() + std::chrono::minutes(2));
    EXPECT_TRUE(output.complete) << "a leftover kept the outputs open";
    EXPECT_EQ(selftest::wait_for_exit(child), leftover_case.exit_code);

    const std::vector<platform::LeftoverProcess>& leftovers = child.leftovers();
    ASSERT_EQ(leftovers.size(), leftover_case.held_output.size());
    for (std::size_t index = 0; index < leftovers.size(); ++index) {
        EXPECT_EQ(leftovers[index].name, "sleep");
        EXPECT_EQ(leftovers[index].held_output, leftover_case.held_output[index]) << index;
        if (index > 0) {
            EXPECT_LT(leftovers[index - 1].id, leftovers[index].id);
        }
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(leftovers[index].id)))
            << leftovers[index].id << " still runs";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ChildProcess, Leftovers,
    ::testing::Values(LeftoverCase{"None", "exit 0", 0, {}},
                      LeftoverCase{"HoldingOutput", "sleep 600 & exit 4", 4, {true}},
                      LeftoverCase{"HoldingError", "sleep 600 >/dev/null & exit 0", 0, {true}},
                      LeftoverCase{"OwnSession", "setsid sleep 600 </dev/null >/dev/null 2>&1 & exit 0", 0, {false}},
                      LeftoverCase{"OrphansOfADoubleFork",
                                   "(sleep 600 >/dev/null 2>&1 & sleep 600 >/dev/null 2>&1 &); exit 0",
                                   0,
                                   {false, false}}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

// A child runs in a session of its own, without a controlling terminal.
TEST(ChildProcess, RunsAsTheLeaderOfItsOwnSession) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: Windows has no sessions";
#endif
    // Field 6 of /proc/PID/stat is the session id ("sh" holds no space).
    const Finished finished = run({"/bin/sh", {"-c", "cut -d' ' -f6 /proc/$$/stat; echo $$"}, {}});
    const std::string& out = finished.output.out;
    const std::size_t line_end = out.find('\n');
    ASSERT_NE(line_end, std::string::npos) << out;
    EXPECT_EQ(out.substr(0, line_end + 1), out.substr(line_end + 1)) << out;
}

}  // namespace
