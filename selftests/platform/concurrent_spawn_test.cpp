#include "platform/child_process.hpp"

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
                auto child =
                    platform::ChildProcess::spawn({CHILD_HELPER_PATH, {"cat"}, {{"PLATFORM_TEST_THREAD", payload}}});
                child.write_stdin(payload);
                child.close_stdin();
                const platform::ChildOutput output = child.read_outputs();
                if (output.out != payload || child.wait() != 0) ++mismatches;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
