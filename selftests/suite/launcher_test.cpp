// What the launcher hands the tool: the payloads and the environment.
#include <string>

#include <gtest/gtest.h>

#include "tests/hook_launcher.hpp"

namespace suite_tests {
namespace {

// Pins down the JSON text and the environment variables that the launcher builds for the tool,
// without starting any process. Payloads are compared as whole strings, so key order and the
// absence of spaces count as well as the values.
TEST(HookPayload, CheckCarriesTheSessionAlone) {
    EXPECT_EQ(hook_chain::hook_check_payload("test-session-empty-001"), R"({"session_id":"test-session-empty-001"})");
}

TEST(HookPayload, IdleNamesTheStopEventAfterTheSession) {
    EXPECT_EQ(hook_chain::hook_idle_payload("test-session-idle-004"),
              R"({"session_id":"test-session-idle-004","hook_event_name":"Stop"})");
}

TEST(HookPayload, SessionIdIsEscapedAsAJsonString) {
    EXPECT_EQ(hook_chain::hook_check_payload("a\"b\\\x02"), R"({"session_id":"a\"b\\\u0002"})");
}

#ifdef _WIN32
// Same expectation as on POSIX, but the joined path must use a backslash before .zint.
TEST(ToolEnvironment, PointsTheToolAtTheSandboxHome) {
    const hook_chain::FsPath home("C:\\sandbox\\home");
    EXPECT_EQ(hook_chain::tool_environment(home, "s-1"),
              (hook_chain::EnvironmentOverrides{{"HOME", "C:\\sandbox\\home"},
                                                {"USERPROFILE", "C:\\sandbox\\home"},
                                                {"ZINT_HOME", "C:\\sandbox\\home\\.zint"},
                                                {"VORN_SESSION_ID", "s-1"}}));
}
#else
// Both HOME and USERPROFILE point at the sandbox, whichever of them the tool reads.
TEST(ToolEnvironment, PointsTheToolAtTheSandboxHome) {
    const hook_chain::FsPath home("/sandbox/home");
    EXPECT_EQ(hook_chain::tool_environment(home, "s-1"),
              (hook_chain::EnvironmentOverrides{{"HOME", "/sandbox/home"},
                                                {"USERPROFILE", "/sandbox/home"},
                                                {"ZINT_HOME", "/sandbox/home/.zint"},
                                                {"VORN_SESSION_ID", "s-1"}}));
    // Without a session id the variable must be left out entirely, not set to an empty value.
    EXPECT_EQ(hook_chain::tool_environment(home, std::nullopt),
              (hook_chain::EnvironmentOverrides{{"HOME", "/sandbox/home"},
                                                {"USERPROFILE", "/sandbox/home"},
                                                {"ZINT_HOME", "/sandbox/home/.zint"}}));
}
#endif

}  // namespace
}  // namespace suite_tests
