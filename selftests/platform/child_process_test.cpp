#include "platform/child_process.hpp"
#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/temp_directory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "platform/child_containment.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

namespace {

using platform::ChildProcess;
using platform::SpawnRequest;

SpawnRequest shell(const std::string& script) { return {"/bin/sh", {"-c", script}, {}}; }

struct Finished {
    platform::ChildOutput output;
    std::int32_t exit_code;
};

Finished run(const SpawnRequest& request, std::string_view input = {}) {
    ChildProcess child = ChildProcess::spawn(request);
    child.write_stdin(input);
    child.close_stdin();
    platform::ChildOutput output = child.read_outputs();
    return {std::move(output), child.wait()};
}

// Sets variables in this process for one test and restores them afterwards.
class ParentEnvironment : public ::testing::Test {
  protected:
    void TearDown() override {
        ::unsetenv("PLATFORM_TEST_REPLACED");
        ::unsetenv("PLATFORM_TEST_INHERITED");
        ::unsetenv("PLATFORM_TEST_ADDED");
    }
};

TEST_F(ParentEnvironment, OverridesReachTheChildAloneAndTheRestIsInherited) {
    ::setenv("PLATFORM_TEST_REPLACED", "parent value", 1);
    ::setenv("PLATFORM_TEST_INHERITED", "kept value", 1);
    SpawnRequest request = shell(
        R"(printf '%s|%s|%s' "$PLATFORM_TEST_REPLACED" "$PLATFORM_TEST_INHERITED" "$PLATFORM_TEST_ADDED")");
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
    const Finished finished = run({"/bin/cat", {}, {}}, payload);

    EXPECT_EQ(finished.output.out, payload);
    EXPECT_EQ(finished.output.err, "");
    EXPECT_EQ(finished.exit_code, 0);
}

// Several MiB on each pipe, in both orders: reading one pipe to its end before
// the other would leave the child blocked on the full one.
struct OutputOrder {
    const char* name;
    const char* script;
};

void PrintTo(const OutputOrder& order, std::ostream* out) { *out << order.script; }

class BothPipesDrained : public ::testing::TestWithParam<OutputOrder> {};

TEST_P(BothPipesDrained, LargeOutputOnBothStreamsCompletes) {
    constexpr std::size_t size = 5'000'000;
    const Finished finished = run(shell(GetParam().script));

    EXPECT_EQ(finished.exit_code, 0);
    ASSERT_EQ(finished.output.out.size(), size);
    ASSERT_EQ(finished.output.err.size(), size);
    EXPECT_EQ(finished.output.out, std::string(size, 'o'));
    EXPECT_EQ(finished.output.err, std::string(size, 'e'));
}

INSTANTIATE_TEST_SUITE_P(
    ChildProcess, BothPipesDrained,
    ::testing::Values(
        OutputOrder{"StdoutFirst", "head -c 5000000 /dev/zero | tr '\\0' o; head -c 5000000 /dev/zero | tr '\\0' e >&2"},
        OutputOrder{"StderrFirst", "head -c 5000000 /dev/zero | tr '\\0' e >&2; head -c 5000000 /dev/zero | tr '\\0' o"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExitCase {
    const char* name;
    const char* script;
    std::int32_t expected;
};

void PrintTo(const ExitCase& exit_case, std::ostream* out) { *out << exit_case.script; }

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, ReportsTheChildsStatus) {
    EXPECT_EQ(run(shell(GetParam().script)).exit_code, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, ExitCodes,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"TwoHundredFiftyFive", "exit 255", 255},
                                           ExitCase{"KilledBySigkill", "kill -KILL $$", 128 + 9},
                                           ExitCase{"KilledBySigterm", "kill -TERM $$", 128 + 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChildProcess, WaitingTwiceGivesTheSameCodeAndAMovedChildKeepsWorking) {
    ChildProcess original = ChildProcess::spawn(shell("exit 7"));
    ChildProcess moved(std::move(original));
    moved.close_stdin();
    moved.read_outputs();
    EXPECT_EQ(moved.wait(), 7);
    EXPECT_EQ(moved.wait(), 7);
}

TEST(ChildProcess, MissingProgramFailsToSpawn) {
    try {
        ChildProcess::spawn({"/nonexistent/platform-test-program", {}, {}});
        FAIL() << "spawn succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
    }
}

TEST(ChildProcess, ProgramThatIsNotExecutableFailsToSpawn) {
    const std::filesystem::path directory =
        platform::temp_directory() / ("platform-test-" + std::to_string(platform::current_process_id()));
    ASSERT_FALSE(platform::make_directory_exclusive(directory));
    const std::filesystem::path script = directory / "not-executable";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";

    EXPECT_THROW(ChildProcess::spawn({script, {}, {}}), std::system_error);
    std::filesystem::remove_all(directory);
}

TEST(ChildProcess, WritingToAChildThatStoppedReadingIsAnErrorNotASignal) {
    ChildProcess child = ChildProcess::spawn(shell("exit 0"));
    // Far more than a pipe holds: the write blocks until the child is gone.
    const std::string payload(8 << 20, 'x');
    try {
        child.write_stdin(payload);
        FAIL() << "write succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::broken_pipe) << error.what();
    }
    EXPECT_EQ(child.wait(), 0);
}


// The state letter of process `pid` from /proc, or nothing once it is gone.
std::optional<char> process_state(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string id, name;
    char state = 0;
    if (!(stat >> id >> name >> state)) return std::nullopt;
    return state;
}

// Ended: gone, or a zombie. A killed process takes a moment to die, so look
// until it has, within a bound far beyond that moment.
bool ends(const std::string& pid) {
    for (int look = 0; look < 2000; ++look) {
        const auto state = process_state(pid);
        if (!state || *state == 'Z' || *state == 'X') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string read_when_written(const std::filesystem::path& file) {
    for (;;) {
        std::ifstream in(file);
        std::string text;
        if (std::getline(in, text) && !text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A contained child past its deadline is ended together with what it
// started, which still held its output pipes.
TEST(ChildProcessDeadline, EndingTheTreeEndsWhatTheChildStarted) {
    platform::contain_child_processes();
    const std::filesystem::path pid_file =
        std::filesystem::temp_directory_path() / ("deadline-" + std::to_string(::getpid()));
    std::filesystem::remove(pid_file);
    ChildProcess child =
        ChildProcess::spawn(shell("echo started; sleep 600 & echo $! > '" + pid_file.string() + "'; wait"));
    const std::string grandchild = read_when_written(pid_file);
    std::filesystem::remove(pid_file);

    const platform::ChildOutput output = child.read_outputs(std::chrono::steady_clock::now());
    EXPECT_FALSE(output.complete);
    child.end_tree();
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_TRUE(ends(grandchild)) << "the grandchild " << grandchild << " still runs";
}

// A child that has closed its outputs but does not end is caught by the
// deadline of the wait.
TEST(ChildProcessDeadline, WaitGivesUpAtTheDeadline) {
    ChildProcess child = ChildProcess::spawn(shell("echo bye; exec 1>&- 2>&-; exec sleep 600"));
    const platform::ChildOutput output = child.read_outputs(std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(output.complete);
    EXPECT_EQ(output.out, "bye\n");
    EXPECT_EQ(child.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)), std::nullopt);
    child.end_tree();
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    // Once waited for, ending it again touches nothing.
    child.end_tree();
    EXPECT_EQ(child.wait_until(std::chrono::steady_clock::now()), 128 + SIGKILL);
}

}  // namespace
