// The launcher against a tool that misbehaves: what it reports, exactly.
#include <string>

#include <gtest/gtest.h>

#include "selftests/suite/abort_text.hpp"
#include "tests/hook_launcher.hpp"

namespace suite_tests {
namespace {

// A tool that ends without reading its input, handed far more than a pipe
// holds: the write can only end once the tool is gone, and then fails. The
// case ends with that write error as a set-up failure; the test process
// neither hangs nor dies of the broken pipe.
TEST(ToolLauncher, InputTheToolExitsWithoutReadingIsASetUpFailure) {
    const std::string input(1 << 20, ' ');
    const auto message = abort_message([&] {
        hook_chain::run_tool(hook_chain::ToolRequest{
            .args = {"hook-check"},
            .environment = {{"VORN_FAULT", "check-exit-without-reading"}},
            .input = input,
            .spawn_failure = "failed to spawn hook-check",
            .wait_failure = "failed to wait on hook-check",
            .read_failure = std::nullopt,
        });
    });
    ASSERT_TRUE(message.has_value()) << "the whole input was taken";
    EXPECT_EQ(*message, setup_failure_text(os_error_text(broken_pipe_error)));
}

}  // namespace
}  // namespace suite_tests
