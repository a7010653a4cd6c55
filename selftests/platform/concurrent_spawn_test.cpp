#include "platform/child_process.hpp"
#include "selftests/support/child_steps.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// A child that inherited another child's stdin pipe would keep that pipe open,
// so the other child would never see end of input and the run would hang.
TEST(ConcurrentSpawn, ChildrenSpawnedFromEightThreadsAllFinish) {
    constexpr int threads = 8;
    constexpr int rounds = 25;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int thread = 0; thread < threads; ++thread) {
        workers.emplace_back([thread, &mismatches] {
            for (int round = 0; round < rounds; ++round) {
                const std::string payload = "thread " + std::to_string(thread) + " round " + std::to_string(round);
                auto child = selftest::start_child({CHILD_HELPER_PATH, {"cat"}, {{"PLATFORM_TEST_THREAD", payload}}});
                selftest::write_input(child, payload);
                child.close_stdin();
                const platform::ChildOutput output = selftest::read_outputs(child);
                if (output.out != payload || selftest::wait_for_exit(child) != 0) ++mismatches;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
