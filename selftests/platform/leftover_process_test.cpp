// What a child leaves running when it ends: each such process is ended once
// the child has ended and a short grace has passed, and is named in
// ChildProcess::leftovers().
#include "platform/child_process.hpp"
#include "platform/directory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/child_containment.hpp"
#include "selftests/support/child_steps.hpp"
#include "selftests/support/lock_release.hpp"
#include "selftests/support/scratch_directory.hpp"

namespace {

using platform::ChildProcess;

// Whether the helper's own children can outlive it. On POSIX they cannot:
// each runs under a reaper that ends it when the helper ends, so
// there the Leftovers table of child_process_test covers what a child leaves.
#ifdef _WIN32
constexpr bool leftovers_reported = true;
#else
constexpr bool leftovers_reported = false;
#endif

// A helper verb (child_helper.cpp) that prints "started" and exits, leaving
// one process that holds a file lock running.
struct LeftBehind {
    const char* name;
    const char* verb;
    bool holds_output;  // the process left holds the child's output pipes
};

void PrintTo(const LeftBehind& row, std::ostream* out) { *out << row.name; }

enum class Reading { to_the_end, with_a_time_limit };

class HelperLeftovers : public ::testing::TestWithParam<std::tuple<LeftBehind, Reading>> {};

TEST_P(HelperLeftovers, TheRunEndsAndWhatItLeftIsNamedAndEnded) {
    if (!leftovers_reported)
        GTEST_SKIP() << "on POSIX a child the helper starts ends with the helper (its reaper follows the helper's end)";
    const auto& [row, reading] = GetParam();
    platform::contain_child_processes();
    const selftest::ScratchDirectory directory("platform-leftover");
    const std::filesystem::path lock = directory.path() / "left.lock";

    ChildProcess child = selftest::start_child({CHILD_HELPER_PATH, {row.verb, lock.string()}, {}});
    // Does not hang while the process left behind holds the pipes, and is
    // not cut short by the time limit either.
    const platform::ChildOutput output =
        reading == Reading::to_the_end
            ? selftest::read_outputs(child)
            : selftest::read_outputs(child, std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(output.complete);
    EXPECT_EQ(output.out, "started\n");
    EXPECT_EQ(selftest::wait_for_exit(child), 0);

    ASSERT_EQ(child.leftovers().size(), 1u);
    const platform::LeftoverProcess& left = child.leftovers().front();
    EXPECT_GT(left.id, 0);
    EXPECT_EQ(left.name, std::filesystem::path(CHILD_HELPER_PATH).filename().string());
    EXPECT_EQ(left.held_output, row.holds_output);
    EXPECT_TRUE(selftest::lock_released(lock)) << "the process left behind still runs";
    // Nothing holds a file in it any more (Windows removes no open file).
    EXPECT_TRUE(platform::remove_tree(directory.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, HelperLeftovers,
                         ::testing::Combine(::testing::Values(LeftBehind{"BackgroundChild", "background", false},
                                                              LeftBehind{"GrandchildOfAnEndedChild", "orphan", false},
                                                              LeftBehind{"ChildHoldingTheOutput", "share-output",
                                                                         true}),
                                            ::testing::Values(Reading::to_the_end, Reading::with_a_time_limit)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Reading::to_the_end ? "ToTheEnd" : "WithATimeLimit");
                         });

// A child that ends with everything it started leaves nothing behind, and a
// tree ended at once by end_tree() has nothing left over either.
TEST(ChildProcessLeftovers, NoneWhenNothingIsLeftRunning) {
    platform::contain_child_processes();
    ChildProcess plain = selftest::start_child({CHILD_HELPER_PATH, {"exit", "0"}, {}});
    selftest::read_outputs(plain);
    EXPECT_EQ(selftest::wait_for_exit(plain), 0);
    EXPECT_TRUE(plain.leftovers().empty());

    const selftest::ScratchDirectory directory("platform-leftover");
    const std::filesystem::path lock = directory.path() / "tree.lock";
    ChildProcess tree = selftest::start_child({CHILD_HELPER_PATH, {"tree", lock.string()}, {}});
    EXPECT_EQ(selftest::read_outputs(tree, std::chrono::steady_clock::now() + std::chrono::hours(1)).out, "started\n");
    tree.end_tree();
    selftest::wait_for_exit(tree);
    EXPECT_TRUE(tree.leftovers().empty());
    EXPECT_TRUE(selftest::lock_released(lock));
}

}  // namespace
