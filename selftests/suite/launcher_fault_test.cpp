// The launcher against a tool that misbehaves: what it reports, exactly.
#include <string>

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "selftests/suite/abort_text.hpp"
#include "tests/hook_launcher.hpp"
#include "tests/inbox.hpp"
#include "tests/perch.hpp"
#include "tests/sandbox_home.hpp"

namespace suite_tests {
namespace {

struct UnreadInputRow {
    std::string label;
    std::string fault;
    std::string input;
    int runs;
    std::string expected;  // the description in the set-up failure form
};

class UnreadInput : public testing::TestWithParam<UnreadInputRow> {};

// A tool that ends leaving input unread is a set-up failure naming how much
// it left, the same on every run however fast the tool ended; an input far
// beyond a pipe's buffer neither hangs the launcher nor ends the test process
// with a broken pipe.
TEST_P(UnreadInput, IsASetUpFailureNamingTheCount) {
    const UnreadInputRow& row = GetParam();
    for (int run = 0; run < row.runs; ++run) {
        const auto message = abort_message([&] {
            hook_chain::run_tool(hook_chain::ToolRequest{
                .args = {"hook-check"},
                .environment = {{"VORN_FAULT", row.fault}},
                .input = row.input,
                .spawn_failure = "failed to spawn hook-check",
                .wait_failure = "failed to wait on hook-check",
                .read_failure = std::nullopt,
            });
        });
        ASSERT_TRUE(message.has_value()) << "run " << run << ": the whole input was taken";
        ASSERT_EQ(*message, setup_failure_text(row.expected)) << "run " << run;
    }
}

const std::string hook_payload = hook_chain::hook_check_payload("test-session-empty-001");

INSTANTIATE_TEST_SUITE_P(
    Rows, UnreadInput,
    testing::Values(UnreadInputRow{"never_read", "check-exit-without-reading", hook_payload, 50,
                                   "hook-check ended without reading its input: 39 of 39 bytes unread"},
                    UnreadInputRow{"partly_read", "check-exit-after-reading-part", hook_payload, 5,
                                   "hook-check ended without reading its input: 19 of 39 bytes unread"},
                    UnreadInputRow{"never_read_beyond_a_pipe", "check-exit-without-reading", std::string(1 << 20, ' '),
                                   3, "hook-check ended without reading its input: 1048576 of 1048576 bytes unread"}),
    [](const testing::TestParamInfo<UnreadInputRow>& info) { return info.param.label; });

// How the run names the tool's home besides HOME = the sandbox. The fault
// must land where the stand-in it wraps looks, whichever variable that is:
// an empty ZINT_HOME counts as unset, an empty HOME passes on to USERPROFILE.
struct DataHomeRow {
    std::string label;
    bool home_set;
    bool profile_set;
};

class FaultToolDataHome : public testing::TestWithParam<DataHomeRow> {};

TEST_P(FaultToolDataHome, FaultLandsInThePerchTheStandInUses) {
    const DataHomeRow& row = GetParam();
    const hook_chain::SandboxHome home = hook_chain::make_sandbox_home();
    const hook_chain::FsPath perch = hook_chain::make_perch(home.path(), "idle-agent", "test-session-idle-003");
    const std::string home_text = platform::path_to_utf8(home.path().path());
    hook_chain::run_tool(hook_chain::ToolRequest{
        .args = {"hook-idle"},
        .environment = {{"ZINT_HOME", ""},
                        {"HOME", row.home_set ? home_text : ""},
                        {"USERPROFILE", row.profile_set ? home_text : ""},
                        {"VORN_SESSION_ID", "test-session-idle-003"},
                        {"VORN_FAULT", "idle-add-inbox-message"}},
        .input = hook_chain::hook_idle_payload("test-session-idle-003"),
        .spawn_failure = "failed to spawn hook-idle",
        .wait_failure = "failed to wait on hook-idle",
        .read_failure = std::nullopt,
    });
    EXPECT_TRUE(perch.join(".idle-ready").exists()) << "the stand-in did not find the perch";
    EXPECT_EQ(hook_chain::count_message_files(perch.join("inbox")), 1U) << "the fault missed the perch";
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultToolDataHome,
                         testing::Values(DataHomeRow{"empty_zint_home", true, true},
                                         DataHomeRow{"empty_zint_home_and_home", false, true}),
                         [](const testing::TestParamInfo<DataHomeRow>& info) { return info.param.label; });

}  // namespace
}  // namespace suite_tests
