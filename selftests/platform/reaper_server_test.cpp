// On Linux every child runs under a reaper that one server, kept by this
// process, forks for it: a run must not tell the difference.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "selftests/support/child_steps.hpp"
#include "selftests/support/file_contents.hpp"
#include "selftests/support/scratch_directory.hpp"

namespace {

// Fields 3 and 4 of /proc/PID/stat (state and parent), for a process whose
// name holds no space; empty once it is gone.
struct StatFields {
    std::string state;
    std::string parent;
};

StatFields stat_of(const std::string& pid) {
    const std::filesystem::path path = "/proc/" + pid + "/stat";
    if (!std::filesystem::exists(path)) return {};
    std::istringstream fields(selftest::read_file(path));
    std::string id, name;
    StatFields stat;
    fields >> id >> name >> stat.state >> stat.parent;
    return stat;
}

// The tool prints its reaper's id and its server's, then ends the server
// and waits for a line, which it echoes.
constexpr const char* ends_its_server =
    "server=$(cut -d' ' -f4 /proc/$PPID/stat); echo $PPID $server; kill -KILL $server; read line; echo \"$line\"";

// A tool can end that server (it runs as the same user): the run under way
// goes on, and the next run gets a new server.
TEST(ReaperServer, ARunOutlivesItsServerAndTheNextRunGetsANewOne) {
#ifndef __linux__
    GTEST_SKIP() << "Linux only: elsewhere children run without a reaper";
#endif
    const std::string self = std::to_string(platform::current_process_id());
    platform::ChildProcess first = selftest::start_child({"/bin/sh", {"-c", ends_its_server}, {}});
    std::istringstream ids(selftest::read_stdout_until(first, "\n"));
    std::string reaper, server;
    ids >> reaper >> server;
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(stat_of(server).parent, self) << "the server is a child of this process";
    EXPECT_NE(reaper, self);
    // Ended, and left to this process to reap.
    for (int poll = 0; poll < 1000 && stat_of(server).state != "Z"; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(stat_of(server).state, "Z");

    selftest::write_input(first, "after\n");
    const platform::ChildOutput rest = selftest::read_outputs(first);
    EXPECT_EQ(rest.out, "after\n");
    EXPECT_EQ(selftest::wait_for_exit(first), 0);
    EXPECT_TRUE(first.leftovers().empty());

    platform::ChildProcess second = selftest::start_child({"/bin/sh", {"-c", "cut -d' ' -f4 /proc/$PPID/stat"}, {}});
    const std::string new_server = selftest::read_outputs(second).out;
    EXPECT_EQ(selftest::wait_for_exit(second), 0);
    EXPECT_NE(new_server, server + "\n");
    EXPECT_EQ(stat_of(new_server.substr(0, new_server.size() - 1)).parent, self);
    EXPECT_TRUE(stat_of(server).state.empty()) << "the ended server was reaped";
}

// The server starts once; each run still starts where this process works
// when it is spawned.
TEST(ReaperServer, ARunStartsInTheWorkingDirectoryOfItsSpawn) {
#ifndef __linux__
    GTEST_SKIP() << "Linux only: elsewhere children run without a reaper";
#endif
    const auto pwd = [] {
        platform::ChildProcess child = selftest::start_child({"/bin/sh", {"-c", "pwd -P"}, {}});
        const std::string out = selftest::read_outputs(child).out;
        EXPECT_EQ(selftest::wait_for_exit(child), 0);
        return out;
    };
    const std::filesystem::path before = std::filesystem::current_path();
    EXPECT_EQ(pwd(), std::filesystem::canonical(before).string() + "\n");
    const selftest::ScratchDirectory directory("reaper-directory");
    std::filesystem::current_path(directory.path());
    const std::string moved = pwd();
    std::filesystem::current_path(before);
    EXPECT_EQ(moved, std::filesystem::canonical(directory.path()).string() + "\n");
}

}  // namespace
